/*
 * Renders one scrape as a single string, built anew on each call with nothing kept between calls.
 * metrics() takes the runtime's job and kind figures first, then appends family after family: a
 * HELP and TYPE header, followed by that family's samples. Two local lambdas write the families
 * with one sample per job or per kind, while the histogram and the process gauges are written out
 * by hand. Names that become label values go through labelValue() on the way.
 */
#include "console/metrics.h"

#include <dirent.h>
#include <fmt/format.h>
#include <unistd.h>

#include <fstream>

namespace console {

namespace {

// Goes once before a family's samples. The help text is written unescaped, so it must hold no
// backslash or line feed.
void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

// Keeps the fraction: 1500 ms after the clock's epoch gives 1.5.
double seconds(const serv::JobStats::Time& t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The second number in statm counts resident pages, hence the page size: 2560 pages of 4096 bytes
// give 10485760. If the file cannot be read, the result is 0.
long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// Counts the names in the directory except "." and "..". A directory that cannot be opened gives
// 0, not an error.
int openDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 0;
  int n = 0;
  while (dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
  ::closedir(dir);
  return n - 1;  // the one opendir holds
}

}  // namespace

// Works in one pass over the input, so the backslashes it adds are not escaped again.
std::string labelValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string metrics(const serv::Runtime& runtime) {
  std::vector<serv::JobState> jobs = runtime.jobStates();
  std::map<std::string, serv::KindStats> kinds = runtime.kindStates();
  std::string out;
  // Only a size estimate to save reallocations; the string still grows past it.
  out.reserve(256 * jobs.size() + 2048);
  // `value` returns an optional: an empty one leaves out that job's sample, while the family's
  // header is still written.
  auto perJob = [&](std::string_view name, std::string_view type, std::string_view help,
                    auto value) {
    family(out, name, type, help);
    for (const auto& st : jobs) {
      auto v = value(st);
      if (v)
        fmt::format_to(std::back_inserter(out), "{}{{job=\"{}\"}} {}\n", name, labelValue(st.name),
                       *v);
    }
  };
  using Opt = std::optional<double>;
  perJob("vemo_job_running", "gauge", "Whether the job runs now (1) or not (0).",
         [](const serv::JobState& st) { return Opt(st.running ? 1 : 0); });
  perJob("vemo_job_loaded", "gauge", "Whether the job file loaded (1) or failed to load (0).",
         [](const serv::JobState& st) { return Opt(st.loaded ? 1 : 0); });
  perJob("vemo_job_passes_total", "counter", "Passes over the job's tasks that ran to their end.",
         [](const serv::JobState& st) { return Opt(static_cast<double>(st.stats.passes)); });
  perJob("vemo_job_failures_total", "counter", "Task failures of the job.",
         [](const serv::JobState& st) { return Opt(static_cast<double>(st.stats.failures)); });
  perJob("vemo_job_last_success_timestamp_seconds", "gauge",
         "When the job's last pass without a failure ended (Unix time).",
         [](const serv::JobState& st) {
           // A job that has not yet succeeded gets no sample, since a 0 would read as a success in
           // 1970.
           return st.stats.lastSuccess ? Opt(seconds(*st.stats.lastSuccess)) : Opt();
         });

  auto perKind = [&](std::string_view name, std::string_view help, auto value) {
    family(out, name, "counter", help);
    for (const auto& [kind, k] : kinds) {
      fmt::format_to(std::back_inserter(out), "{}{{kind=\"{}\"}} {}\n", name, labelValue(kind),
                     value(k));
    }
  };
  perKind("vemo_task_runs_total", "Task runs by kind.", [](const auto& k) { return k.runs; });
  perKind("vemo_task_failures_total", "Task failures by kind.",
          [](const auto& k) { return k.failures; });
  perKind("vemo_task_files_total", "Files the tasks of a kind handled.",
          [](const auto& k) { return k.files; });
  perKind("vemo_task_bytes_total", "Bytes of the files the tasks of a kind handled.",
          [](const auto& k) { return k.bytes; });

  family(out, "vemo_task_duration_seconds", "histogram", "How long tasks ran, by kind.");
  for (const auto& [kind, k] : kinds) {
    std::string label = labelValue(kind);
    // The format wants each bucket to include all smaller ones, so the separate counts are summed
    // on the way: 2, 3, 1 come out as 2, 5, 6.
    std::int64_t cumulative = 0;
    for (std::size_t i = 0; i < serv::kDurationBuckets.size(); ++i) {
      cumulative += k.buckets[i];
      fmt::format_to(std::back_inserter(out),
                     "vemo_task_duration_seconds_bucket{{kind=\"{}\",le=\"{}\"}} {}\n", label,
                     serv::kDurationBuckets[i], cumulative);
    }
    // +Inf takes the number of runs, not the running sum, so it also covers runs longer than the
    // last bound and equals the count line, as the format demands.
    fmt::format_to(std::back_inserter(out),
                   "vemo_task_duration_seconds_bucket{{kind=\"{}\",le=\"+Inf\"}} {}\n"
                   "vemo_task_duration_seconds_sum{{kind=\"{}\"}} {}\n"
                   "vemo_task_duration_seconds_count{{kind=\"{}\"}} {}\n",
                   label, k.runs, label, k.seconds, label, k.runs);
  }

  family(out, "vemo_process_resident_memory_bytes", "gauge", "Resident memory of the process.");
  fmt::format_to(std::back_inserter(out), "vemo_process_resident_memory_bytes {}\n",
                 residentBytes());
  family(out, "vemo_process_open_fds", "gauge", "Open file descriptors of the process.");
  fmt::format_to(std::back_inserter(out), "vemo_process_open_fds {}\n", openDescriptors());
  return out;
}

}  // namespace console
