/*
 * Draws a percentage on the terminal from a background thread that polls /proc for the file's read
 * offset. The constructor decides whether there is anything to watch; if not, no state or thread
 * exists and printLine is a plain printf. Otherwise the thread and printLine share one state block
 * and write under its mutex, so output never lands inside a progress line.
 */
#include "progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace vemoedi {

struct ProgressLine::Shared {
  std::mutex mu;
  std::condition_variable_any wake;
  std::string realPath;
  std::string label;
  std::uint64_t size = 0;
  bool shown = false;

  // Both need `mu` held.
  void draw() {
    std::int64_t done = readOffset(realPath);
    // With 30 MB of 120 MB read this gives 25; -1, no open descriptor, shows as 0. The size is
    // never zero, since the constructor demands more than kProgressThreshold.
    double share = done < 0 ? 0 : 100.0 * static_cast<double>(done) / static_cast<double>(size);
    std::fprintf(stderr, "\r%s: %3.0f%% of %llu MB", label.c_str(), share,
                 static_cast<unsigned long long>(size / 1'000'000));
    std::fflush(stderr);
    shown = true;
  }
  void clear() {
    if (!shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown = false;
  }
};

namespace {

constexpr auto kInterval = std::chrono::milliseconds(500);

}  // namespace

std::int64_t readOffset(const std::string& realPath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::int64_t least = -1;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    // The standard streams are the tool's own, not the engine's readers:
    // "-" redirected from the same file must not count.
    if (std::atoi(entry.path().filename().c_str()) <= STDERR_FILENO) continue;
    std::error_code linkErr;
    // The links hold resolved paths, hence the canonical path from the constructor.
    if (fs::read_symlink(entry.path(), linkErr) != realPath) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string key;
    std::int64_t pos = -1;
    // Offsets 80 and 50 give 50; a descriptor whose fdinfo can't be read is passed over.
    if (info >> key >> pos && key == "pos:" && (least < 0 || pos < least)) least = pos;
  }
  return least;
}

ProgressLine::ProgressLine(const std::string& path, const std::string& label) {
  struct stat st;
  if (!::isatty(STDERR_FILENO) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) <= kProgressThreshold) {
    return;
  }
  std::error_code ec;
  std::string real = std::filesystem::canonical(path, ec).string();
  if (ec) return;
  shared_ = std::make_shared<Shared>();
  shared_->realPath = real;
  shared_->label = label;
  shared_->size = static_cast<std::uint64_t>(st.st_size);
  watcher_ = std::jthread([s = shared_](const std::stop_token& stop) {
    std::unique_lock lock(s->mu);
    for (;;) {
      // The predicate is always false, so only the interval or a stop request ends the wait. The
      // lock is released meanwhile, which lets printLine in.
      s->wake.wait_for(lock, stop, kInterval, [] { return false; });
      if (stop.stop_requested()) break;
      s->draw();
    }
    s->clear();
  });
}

ProgressLine::~ProgressLine() {
  if (watcher_.joinable()) {
    watcher_.request_stop();
    watcher_.join();
  }
}

void ProgressLine::printLine(const std::string& text) {
  if (shared_) {
    std::lock_guard lock(shared_->mu);
    shared_->clear();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    return;
  }
  std::printf("%s\n", text.c_str());
}

}  // namespace vemoedi
