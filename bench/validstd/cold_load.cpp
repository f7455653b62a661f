// One open of a standards database and one metadata load in a fresh process,
// as the validator does on its first file: prints the wall and CPU time of
// both in milliseconds.
#include <time.h>

#include <chrono>
#include <cstdio>

#include "validstd/load.h"
#include "validstd/metadata.h"
#include "validstd/standard.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: validstd_cold_load RELEASE TRANSACTION-SET\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  auto cpuMs = [] {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
  };
  const double cpuStart = cpuMs();
  const auto start = Clock::now();
  auto standard = validstd::OpenStandard(VEMO_STANDARDS_DIR, "x12", argv[1]);
  if (!standard) {
    std::fprintf(stderr, "%s\n", standard.error().text().c_str());
    return 1;
  }
  const auto opened = Clock::now();
  const double cpuOpened = cpuMs();
  validstd::Metadata md;
  if (base::Error err = standard->FetchMetadata(argv[2], md)) {
    std::fprintf(stderr, "%s\n", err.text().c_str());
    return 1;
  }
  const auto loaded = Clock::now();
  const double cpuLoaded = cpuMs();
  std::printf("open %.1f ms cpu %.1f ms, load %.1f ms cpu %.1f ms (%zu positions, %zu segments)\n",
              ms(opened - start), cpuOpened - cpuStart, ms(loaded - opened), cpuLoaded - cpuOpened,
              md.XPaths.size(), md.Segms.size());
  return 0;
}
