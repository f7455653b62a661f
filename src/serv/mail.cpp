/*
 * Turns one call into one SMTP submission, with the host cut from the server string serving both
 * the PLAIN credentials and sendMail.
 */
#include "serv/mail.h"

#include "smtp/smtp.h"

namespace serv {

base::Error sendPlainMail(const base::Context& ctx, const std::string& server,
                          const std::string& addr, const std::string& password,
                          const std::string& to, const std::string& subject,
                          const std::string& body) {
  // Without a colon, npos keeps the whole string.
  std::string host = server.substr(0, server.find(':'));
  smtp::PlainAuth auth{"", addr, password, host};
  std::string msg = "From: " + addr + "\nSubject: " + subject + "\n\n" + body;
  return smtp::sendMail(ctx, host, server, &auth, addr, {to}, msg);
}

}  // namespace serv
