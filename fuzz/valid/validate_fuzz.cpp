// Validates one fuzzed file. An input whose first byte is "I" is the whole
// file; any other input is the body of a 5010 claim after a fixed, valid
// envelope head, so that most runs reach the body checks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "valid/metacache.h"
#include "valid/runner.h"

namespace {

const char kHead[] =
    "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       *201231*1200*^*00501*"
    "000000001*0*T*:~GS*HC*SENDER*RECEIVER*20201231*1200*1*X*005010X222A1~ST*837*0001~";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool configured = [] {
    const char* dir = std::getenv("VEMO_STANDARDS_DIR");
    valid::setStdDir(dir && *dir ? dir : VEMO_STANDARDS_DIR_DEFAULT);
    return true;
  }();
  (void)configured;

  std::string content;
  if (size == 0 || data[0] != 'I') content = kHead;
  content.append(reinterpret_cast<const char*>(data), size);
  int fd = memfd_create("fuzz_valid", 0);
  if (fd < 0) return 0;
  if (write(fd, content.data(), content.size()) == ssize_t(content.size())) {
    valid::Validation v;
    v.Limit = 50;
    v.runtime = valid::RunRecord::fresh();
    valid::FileValidator runner(v, v.runtime);
    (void)runner.MainValidate("/proc/self/fd/" + std::to_string(fd));
  }
  close(fd);
  return 0;
}
