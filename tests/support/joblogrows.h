#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "serv/job.h"

namespace testsupport {

/// One job-log row without its time stamp, the message unpadded.
struct Row {
  std::string message, file, newFile;
  bool operator==(const Row&) const = default;
};

inline void PrintTo(const Row& r, std::ostream* os) {
  *os << "(" << r.message << ", " << r.file << ", " << r.newFile << ")";
}

/// The rows of the job's log, oldest first.
inline std::vector<Row> logRows(const serv::Job& job) {
  std::vector<Row> out;
  for (const auto& r : job.LogView(10000)) {
    std::string msg = r.size() > 1 ? r[1] : "";
    msg.erase(msg.find_last_not_of(' ') + 1);
    msg.erase(0, msg.find_first_not_of(' '));
    out.push_back({msg, r.size() > 2 ? r[2] : "", r.size() > 3 ? r[3] : ""});
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace testsupport
