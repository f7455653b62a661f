/*
 * Turns a point in time into the local date and time texts of acknowledgments and output names.
 * Each function converts its time point once, so all parts of one result describe the same
 * instant.
 */
#include "validout/clockfmt.h"

#include <fmt/format.h>

#include "base/timefmt.h"
#include "fsglob/path.h"

namespace valid {

std::string dateText(std::string_view format, std::chrono::system_clock::time_point t) {
  base::LocalTime local(t);
  if (format == "D6") return local.shortDate();
  return local.date();
}

std::string timeText(std::string_view format, std::chrono::system_clock::time_point t) {
  base::LocalTime local(t);
  std::string hms = local.time24();
  if (format == "T4") return hms.substr(0, 4);
  if (format == "T6") return hms;
  // Pads the nanoseconds to four digits but does not cut longer values: 57 gives 093015-0057.
  return fmt::format("{}-{:04d}", hms, local.nanos());
}

std::string outputFileName(std::string_view folder, std::string_view outputFile,
                           std::string_view inputBase, std::string_view ext,
                           std::chrono::system_clock::time_point t) {
  base::LocalTime local(t);
  std::string name = fsglob::join(folder, outputFile);
  // Replacement runs on the joined path, so placeholders in the folder are filled in too.
  base::replaceAll(name, "{input}", inputBase);
  base::replaceAll(name, "{date}", local.date());
  base::replaceAll(name, "{time}", local.time12());
  base::replaceAll(name, "{nano}", std::to_string(local.nanos()));
  name += ".";
  name += ext;
  return name;
}

}  // namespace valid
