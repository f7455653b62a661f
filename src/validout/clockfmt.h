#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace valid {

/// The local date of `t`: "D6" gives YYMMDD, any other format YYYYMMDD.
std::string dateText(std::string_view format, std::chrono::system_clock::time_point t);

/// The local time of `t`: "T4" gives HHMM, "T6" HHMMSS, any other format
/// HHMMSS, "-" and the nanoseconds of the second with at least four digits.
std::string timeText(std::string_view format, std::chrono::system_clock::time_point t);

/// The path of one output: `folder` joined with the name template
/// `outputFile` and cleaned, with "{input}" replaced by `inputBase`,
/// "{date}" by YYYYMMDD, "{time}" by hhmmss on the 12-hour clock and
/// "{nano}" by the nanoseconds of the second, then "." and `ext`.
std::string outputFileName(std::string_view folder, std::string_view outputFile,
                           std::string_view inputBase, std::string_view ext,
                           std::chrono::system_clock::time_point t);

}  // namespace valid
