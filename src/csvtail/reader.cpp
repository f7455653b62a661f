/*
 * Splits CSV text into records, one per call of next. It takes a line from readLine, walks it
 * field by field and pulls in further lines while a quoted field stays open. pos_ and line_
 * advance with the lines read, and the first record's field count, kept in fieldsPerRecord_, is
 * the width that later records must have.
 */
#include "csvtail/reader.h"

#include <fmt/format.h>

namespace csvtail {
namespace {
constexpr std::string_view kBareQuote = "bare \" in non-quoted field";
constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";
}  // namespace

base::Error Reader::parseError(int line, size_t column, std::string_view what) const {
  return base::Error(fmt::format("parse error on line {}, column {}: {}", line, column, what));
}

// The view points into scratch after a CR LF line and into text_ otherwise, so another call with
// the same scratch may overwrite it.
std::string_view Reader::readLine(std::string& scratch) {
  if (pos_ >= text_.size()) return {};
  size_t end = text_.find('\n', pos_);
  size_t stop = end == std::string_view::npos ? text_.size() : end + 1;
  std::string_view line = text_.substr(pos_, stop - pos_);
  pos_ = stop;
  ++line_;
  if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') {
    scratch.assign(line.substr(0, line.size() - 2));
    scratch += '\n';
    return scratch;
  }
  return line;
}

base::Result<bool> Reader::next(std::vector<std::string>& out) {
  out.clear();
  std::string scratch;
  std::string_view line;
  do {
    line = readLine(scratch);
    // A blank line comes back as "\n", so an empty view can only mean the end.
    if (line.empty()) return false;
  } while (line == "\n");
  // Keep the line in owned storage: a quoted field may pull in more lines.
  std::string buf(line);
  int recordLine = line_;
  size_t i = 0;
  auto atLineEnd = [&](size_t k) {
    return k >= buf.size() || (buf[k] == '\n' && k + 1 == buf.size());
  };

  while (true) {
    if (i < buf.size() && buf[i] == '"') {
      // Quoted field, possibly over several lines.
      std::string field;
      size_t k = i + 1;
      while (true) {
        size_t q = buf.find('"', k);
        if (q == std::string::npos) {
          field.append(buf, k, std::string::npos);
          std::string_view more = readLine(scratch);
          if (more.empty()) return base::fail(parseError(line_, buf.size() - k + 1, kQuote));
          // The search goes on in the appended line, as field already holds what came before it.
          k = buf.size();
          buf += more;
          continue;
        }
        field.append(buf, k, q - k);
        if (q + 1 < buf.size() && buf[q + 1] == '"') {
          field += '"';
          // Skips both quotes of a doubled pair, which stands for one.
          k = q + 2;
        } else if (q + 1 < buf.size() && buf[q + 1] == ',') {
          out.push_back(std::move(field));
          i = q + 2;
          break;
        } else if (atLineEnd(q + 1)) {
          out.push_back(std::move(field));
          // npos tells the outer loop that the record ended with this field.
          i = std::string::npos;
          break;
        } else {
          return base::fail(parseError(line_, q + 2, kQuote));
        }
      }
      if (i == std::string::npos) break;
      continue;
    }
    size_t comma = buf.find(',', i);
    size_t end = comma == std::string::npos ? buf.size() : comma;
    // In "a," plus a line feed, only the line feed follows the comma; dropping it yields an empty
    // second field.
    if (comma == std::string::npos && end > i && buf[end - 1] == '\n') --end;
    std::string field = buf.substr(i, end - i);
    if (size_t q = field.find('"'); q != std::string::npos) {
      return base::fail(parseError(line_, i + q + 1, kBareQuote));
    }
    out.push_back(std::move(field));
    if (comma == std::string::npos) break;
    i = comma + 1;
  }

  // A record has at least one field, so 0 means that no width is set yet.
  if (fieldsPerRecord_ == 0) {
    fieldsPerRecord_ = static_cast<int>(out.size());
  } else if (static_cast<int>(out.size()) != fieldsPerRecord_) {
    out.clear();
    return base::fail(
        base::Error(fmt::format("record on line {}: wrong number of fields", recordLine)));
  }
  return true;
}

}  // namespace csvtail
