#pragma once

// The FTP control-connection wire format without any I/O: replies read
// from lines, commands built as bytes, and the texts of a few replies
// taken apart.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ftp {

/// One complete server reply.
struct Reply {
  int code = 0;
  /// The text of every line after its code, joined by LF.
  std::string text;

  /// "<code> <text>", the error of a reply with another code than expected.
  base::Error asError() const;
};

/// Reported when a reply line does not begin with a three-digit code.
extern const base::Error ErrBadReply;
/// Reported when a reply grows past the bound a reader allows.
extern const base::Error ErrReplyTooLong;

/// Collects the lines of one reply: "123 text" alone, or "123-first"
/// through "123 last" with any lines in between taken whole.
class ReplyReader {
 public:
  /// At most `maxBytes` of text per reply, so a server cannot make the
  /// client hold an endless reply.
  explicit ReplyReader(std::size_t maxBytes = 1 << 20) : maxBytes_(maxBytes) {}

  /// Adds one line without its line end; true once the reply is complete.
  [[nodiscard]] base::Result<bool> feed(std::string_view line);
  const Reply& reply() const { return reply_; }

 private:
  std::size_t maxBytes_;
  Reply reply_;
  bool started_ = false;
};

/// `verb`, or `verb` and `arg` joined by a blank, ended by CR LF. An
/// argument holding CR, LF or NUL is refused: it would end the command
/// early and smuggle another one onto the connection.
[[nodiscard]] base::Result<std::string> command(std::string_view verb, std::string_view arg);
/// `verb` alone, ended by CR LF.
std::string command(std::string_view verb);

/// The features of a 211 FEAT reply: name to parameter (empty when none).
std::map<std::string, std::string> parseFeatures(std::string_view text);

/// The port of a 229 EPSV reply: the number between "|||" and the last "|".
[[nodiscard]] base::Result<std::uint16_t> parseEPSV(std::string_view text);
/// The port of a 227 PASV reply: the fifth number times 256 plus the sixth.
/// The four address numbers are ignored: data connections go to the
/// control connection's peer.
[[nodiscard]] base::Result<std::uint16_t> parsePASV(std::string_view text);
/// The folder of a 257 PWD reply: the text between the first and the last '"'.
[[nodiscard]] base::Result<std::string> parsePWD(std::string_view text);

/// An unsigned number with the base prefixes "0x" (hexadecimal) and "0"
/// (octal), as listings write sizes; other bytes or overflow fail.
[[nodiscard]] base::Result<std::uint64_t> parseUint(std::string_view s);
/// A signed decimal number; other bytes or overflow fail.
[[nodiscard]] base::Result<std::int64_t> parseInt(std::string_view s);

}  // namespace ftp
