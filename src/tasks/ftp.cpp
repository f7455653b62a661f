#include "tasks/ftp.h"

#include <fmt/format.h>

#include "ftpmove/ftpmove.h"
#include "serv/job.h"
#include "tasks/outputrows.h"

namespace tasks {

std::vector<serv::Field> FTPOp::fields() {
  return withHeader({{"Send", &Send},
                     {"Host", &Host},
                     {"Dir", &Dir},
                     {"FilePattern", &FilePattern},
                     {"RemoteDir", &RemoteDir},
                     {"SSL", &SSL},
                     {"SSH", &SSH},
                     {"User", &User},
                     {"Password", &Password, true}});
}

std::string FTPOp::String() const {
  return fmt::format("{} {} [{}] {}", Host, Dir, FilePattern, RemoteDir);
}

base::Error FTPOp::Run(const base::Context& ctx, serv::Job& job) {
  auto client = SSH ? ftpmove::ConnectSFTP(ctx, Host, User, Password)
                    : ftpmove::ConnectFTP(ctx, Host, User, Password, SSL);
  if (!client) return client.error();
  const char* message = Send ? "ftp send" : "ftp receive";
  // Each file gets its row as soon as it has moved, so a pass that ends
  // early still accounts for every file that left its folder.
  // A file that cannot be received gets its row and the pass goes on; it
  // stays on the server and is left alone on later passes until it changes,
  // so that it fails one pass only.
  ftpmove::Observer observer{
      [&](const std::string& name) { job.Log(message, Host, name); },
      [&](const std::string&, const std::string& why) { job.Log("WARNING", why, ""); },
      [&](const std::string&, const base::Error& err) {
        job.Log("ftp receive failed", Host, err.text());
      },
      nameTakenRows(job)};
  ftpmove::Pass pass =
      Send ? client->SendDir(ctx, Dir, FilePattern, RemoteDir, observer)
           : client->ReceiveDir(ctx, Dir, FilePattern, RemoteDir, observer, &failed_);
  base::ignoreError(client->Close(), "the files have moved; a failed goodbye changes nothing");
  if (pass.err) return pass.err;
  if (!Send && pass.names.empty()) return serv::ErrJobRestart;
  return {};
}

}  // namespace tasks
