/*
 * Binds the settings of an e-mail task to their job file keys and hands them to
 * serv::sendPlainMail, whose error becomes the task's result. Run writes no log row itself.
 */
#include "tasks/email.h"

#include <fmt/format.h>

#include "serv/job.h"
#include "serv/mail.h"

namespace tasks {

std::vector<serv::Field> Email::fields() {
  return withHeader({{"Server", &Server},
                     {"Addr", &Addr},
                     {"Password", &Password, true},
                     {"To", &To},
                     {"Subject", &Subject},
                     {"Body", &Body}});
}

std::string Email::String() const { return fmt::format("{} {}", Server, To); }

base::Error Email::Run(const base::Context& ctx, serv::Job&) {
  return serv::sendPlainMail(ctx, Server, Addr, Password, To, Subject, Body);
}

}  // namespace tasks
