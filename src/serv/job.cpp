#include "serv/job.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>

#include "base/proclog.h"
#include "base/timefmt.h"
#include "csvtail/csvtail.h"
#include "uuid/uuid.h"

namespace serv {

const base::Error ErrJobRestart("restart");
const base::Error Canceled = base::stopError("canceled");
const base::Error ErrTaskFatal("task failed unexpectedly");

std::string GenUUID() { return uuid::New().String(); }

void Job::Log(std::string_view message, std::string_view file, std::string_view newFile) {
  std::string stamp = base::jobLogStamp(timing.now());
  // The message is padded to 30 characters (not bytes) between two blanks.
  size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter such as
  // "é" counts once.
  for (char c : message) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  std::string field = " ";
  field += message;
  if (chars < 30) field.append(30 - chars, ' ');
  field += ' ';
  if (auto e =
          csvtail::Add(prefix + ".csv", {stamp, field, std::string(file), std::string(newFile)})) {
    base::plog(e.text());
  }
}

void Job::countFiles(std::int64_t files, std::int64_t bytes) {
  if (monitor) monitor->addFiles(files, bytes);
}

std::vector<std::vector<std::string>> Job::LogView(int limit) const {
  auto rows = csvtail::tail(prefix + ".csv", limit);
  if (!rows) return {};
  return std::move(*rows);
}

void Job::ClearLog() const { ::unlink((prefix + ".csv").c_str()); }

}  // namespace serv
