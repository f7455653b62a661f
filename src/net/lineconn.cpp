/*
 * Keeps bytes read ahead from a stream in one buffer and hands them out as lines or as raw bytes,
 * so both kinds of read can be mixed without losing data. Writes bypass the buffer. The switch to
 * TLS swaps the stream in place and needs a drained buffer; without a stream, reads and writes
 * report ErrClosed.
 */
#include "net/lineconn.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "net/tls.h"

namespace net {

const base::Error ErrLineTooLong("line too long");
const base::Error ErrClosed("use of closed network connection");

base::Error LineConn::fill(const Deadline& dl) {
  // Consumed bytes go first, so the buffer holds only unread data. The count in readLine is
  // relative to pos_ and stays valid across this shift.
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  std::array<char, 4096> chunk;
  auto n = stream_->Read(chunk, dl);
  if (!n) return n.error();
  buf_.append(chunk.data(), *n);
  return {};
}

base::Result<std::string> LineConn::readLine(const Deadline& dl) {
  if (!stream_) return base::fail(ErrClosed);
  std::size_t searched = 0;  // unread bytes already searched for the LF
  for (;;) {
    std::size_t lf = buf_.find('\n', pos_ + searched);
    if (lf != std::string::npos) {
      std::size_t end = lf > pos_ && buf_[lf - 1] == '\r' ? lf - 1 : lf;
      // pos_ stays put on failure, so the next call meets the same line again.
      if (end - pos_ > maxLine_) return base::fail(ErrLineTooLong);
      std::string line = buf_.substr(pos_, end - pos_);
      pos_ = lf + 1;
      return line;
    }
    searched = buf_.size() - pos_;
    // Bounds the buffer when no LF arrives: it can pass maxLine_ by one chunk at most.
    if (searched > maxLine_) return base::fail(ErrLineTooLong);
    if (auto err = fill(dl)) return base::fail(err);
  }
}

base::Result<std::size_t> LineConn::Read(std::span<char> buf, const Deadline& dl) {
  if (!stream_) return base::fail(ErrClosed);
  if (pos_ == buf_.size()) return stream_->Read(buf, dl);
  std::size_t n = std::min(buf.size(), buf_.size() - pos_);
  std::memcpy(buf.data(), buf_.data() + pos_, n);
  pos_ += n;
  return n;
}

base::Error LineConn::Write(std::string_view data, const Deadline& dl) {
  if (!stream_) return ErrClosed;
  return stream_->Write(data, dl);
}

base::Error LineConn::startTLS(const std::string& serverName, const Deadline& dl) {
  auto config = TLSConfig::Client();
  if (!config) return config.error();
  return startTLS(serverName, dl, *config);
}

base::Error LineConn::startTLS(const std::string& serverName, const Deadline& dl,
                               const TLSConfig& config) {
  if (!stream_) return ErrClosed;
  if (tls_) return base::Error("tls: connection already encrypted");
  if (pos_ != buf_.size()) return base::Error("tls: peer sent data before the handshake");
  // The plain stream is consumed either way: a failed handshake closes it.
  auto tls = clientTLS(std::move(stream_), serverName, dl, config);
  if (!tls) return tls.error();
  // Borrowed pointer; stream_ becomes the owner on the next line.
  tls_ = tls->get();
  stream_ = std::move(*tls);
  return {};
}

}  // namespace net
