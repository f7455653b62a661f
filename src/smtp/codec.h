#pragma once

// The SMTP wire format without any I/O: replies parsed from lines,
// commands and the message body built as bytes.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace smtp {

/// One complete server reply: its code and the text of each line.
struct Reply {
  int code = 0;
  std::vector<std::string> lines;

  /// "<code> <text>", the lines of a multi-line reply joined by LF.
  std::string String() const;
  /// The reply as an error value, for a reply the client did not expect.
  base::Error asError() const { return base::Error(String()); }
};

/// Collects the lines of one reply ("250-first", "250 last").
class ReplyParser {
 public:
  /// Adds one line (without its line end); true once the reply is complete.
  [[nodiscard]] base::Result<bool> feed(std::string_view line);
  const Reply& reply() const { return reply_; }

 private:
  Reply reply_;
};

/// The service extensions of an EHLO reply: upper-case keyword to parameters.
using Extensions = std::map<std::string, std::string>;

/// Reads the extension lines of an EHLO reply (every line after the first).
Extensions parseExtensions(const Reply& ehlo);

/// True when `s` holds a CR or LF and would break a command line apart.
bool hasLineBreak(std::string_view s);

/// "MAIL FROM:<from>[ BODY=8BITMIME]\r\n".
std::string mailFromCommand(std::string_view from, bool eightBitMime);
/// "RCPT TO:<to>\r\n".
std::string rcptToCommand(std::string_view to);
/// "AUTH PLAIN <base64(identity NUL user NUL password)>\r\n" (RFC 4616).
std::string authPlainCommand(std::string_view identity, std::string_view user,
                             std::string_view password);

/// Message text as DATA content: every lone LF becomes CR LF, lines that
/// begin with "." get a second ".", and the closing "." line is appended.
std::string encodeData(std::string_view msg);

}  // namespace smtp
