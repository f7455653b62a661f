#include "tasks/as2.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "as2/identity.h"
#include "as2/partner.h"
#include "as2/sender.h"
#include "fsglob/glob.h"
#include "fsglob/path.h"
#include "serv/job.h"
#include "tasks/fileop_copy.h"

namespace tasks {
namespace {

// Puts a sent file into the sent folder without replacing one sent before
// under the same name; across file systems it is copied, then removed.
base::Error moveToSent(const std::string& path, const std::string& sentDir) {
  FileTransfer files;
  if (base::Error e = files.move(path, fsglob::join(sentDir, fsglob::base(path)))) return e;
  return files.commit();
}

// Takes a file off the folder once the partner has it.
base::Error finish(const std::string& path, const std::string& sentDir) {
  if (sentDir.empty()) {
    if (::unlink(path.c_str()) != 0) return base::pathError("remove", path, errno);
    return {};
  }
  return moveToSent(path, sentDir);
}

}  // namespace

std::vector<serv::Field> AS2Op::fields() {
  return withHeader(
      {{"Partner", &Partner}, {"Dir", &Dir}, {"FilePattern", &FilePattern}, {"SentDir", &SentDir}});
}

std::string AS2Op::String() const {
  return fmt::format("{} {} [{}] {}", Partner, Dir, FilePattern, SentDir);
}

base::Error AS2Op::Run(const base::Context& ctx, serv::Job& job) {
  std::string folder = as2::folder(fsglob::Dir(job.prefix));
  auto partner = as2::loadPartner(folder, Partner);
  if (!partner) return partner.error();
  auto id = as2::loadIdentity(folder, *partner);
  if (!id) return id.error();
  auto entries = fsglob::globFiles(fsglob::join(Dir, FilePattern));
  if (!entries) return entries.error();
  as2::Sender sender(folder, std::move(*partner), std::move(*id));
  base::Error first;
  for (const fsglob::Entry& entry : *entries) {
    if (entry.kind != fsglob::Kind::File) {
      job.Log("WARNING",
              fmt::format("passed over {}: not a regular file: {}", entry.path,
                          fsglob::kindName(entry.kind)),
              "");
      continue;
    }
    if (ctx.canceled()) return ctx.err();
    as2::SendResult r = sender.Send(ctx, entry.path);
    if (base::isCanceled(r.err)) return r.err;
    job.Log(
        "as2 send", entry.path,
        fmt::format("{} {}", r.messageId, r.disposition.empty() ? "no receipt" : r.disposition));
    base::Error err = r.err ? r.err : finish(entry.path, SentDir);
    if (err && !first) first = base::Error(fmt::format("{}: {}", entry.path, err.text()));
    // A partner out of reach is out of reach for the next file too.
    if (r.unreachable) break;
  }
  return first;
}

}  // namespace tasks
