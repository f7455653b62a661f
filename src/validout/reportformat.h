#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "valid/reportitem.h"

namespace valid {

/// What a human-readable report is written from: the input's base name, its
/// findings in recording order and the description of each error code.
struct ReportInput {
  std::string_view base;
  const std::vector<ReportItem>& items;
  const std::map<std::string, std::string>& descriptions;
  bool trace = false;
};

/// Writes the plain-text report, also used for the console.
void writeTextReport(std::ostream& out, const ReportInput& in);

/// Writes one CSV line of ten quoted fields per finding; no findings give
/// no bytes.
void writeCsvReport(std::ostream& out, const ReportInput& in);

/// Writes the HTML report page; every text from the input is escaped.
void writeHtmlReport(std::ostream& out, const ReportInput& in);

/// `text` with the HTML special characters &, <, >, " and ' escaped (as
/// &amp; &lt; &gt; &#34; &#39;). The code base has three escapers of this
/// kind, each bound to its output's format: this one for the report page;
/// the field scripts' `html` function (src/tmpl) also turns NUL into U+FFFD,
/// as the template language does; the mapper's XML output (src/mapping)
/// also writes tab, CR and LF as character references and replaces what
/// XML cannot hold, as flat XML files must read back.
std::string htmlEscape(std::string_view text);

/// "[", the values separated by single blanks, "]".
std::string expectedList(const std::vector<std::string>& values);

}  // namespace valid
