/*
 * Formats the findings of one validated input as plain text, CSV or HTML. The text and HTML
 * writers collect lines in a Block and flush it after each finding, so a long report is never held
 * in memory as a whole; the CSV writer streams its lines directly. Error codes become descriptions
 * through one shared lookup. Where a line break falls between two flushes depends on the last
 * entry added to the Block, so the order of add and writeTo calls shapes the output.
 */
#include "validout/reportformat.h"

#include <fmt/format.h>

namespace valid {
namespace {

// Lines of one report block: joined with newlines when written, so that a
// trailing "\n" entry leaves an empty line after the block.
class Block {
 public:
  void add(std::string line) { lines_.push_back(std::move(line)); }
  // Newlines go between lines only, so the next write continues on the last line unless the block
  // ended in an empty or newline entry. Clearing the lines lets the same block serve the next
  // finding.
  void writeTo(std::ostream& out) {
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (i > 0) out << '\n';
      out << lines_[i];
    }
    lines_.clear();
  }

 private:
  std::vector<std::string> lines_;
};

// Zero takes the plural too: "0 errors".
const char* errorWord(size_t count) { return count == 1 ? "error" : "errors"; }

// An unknown code gives an empty description. The static string is there because the function
// returns a reference, which must outlive the call.
const std::string& describe(const ReportInput& in, const std::string& code) {
  static const std::string none;
  auto it = in.descriptions.find(code);
  return it == in.descriptions.end() ? none : it->second;
}

// Every field is quoted, needed or not, so commas and line breaks in the text stay inside it. For
// example, a"b is written as "a""b".
std::string csvField(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // A quote inside a field is doubled so the line still splits into ten fields.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Expects text that is already escaped. In the opposite order htmlEscape would turn the & of each
// inserted &nbsp; into &amp; and the page would show the entity's letters. Browsers collapse runs
// of ordinary blanks, which would lose the indentation of a trace entry.
std::string nbspBlanks(const std::string& escaped) {
  std::string out;
  for (char c : escaped) {
    if (c == ' ') {
      out += "&nbsp;";
    } else {
      out += c;
    }
  }
  return out;
}

constexpr const char* kWideTable =
    "<table width='100%' border='0' bordercolor='#DDDDDD' cellpadding='3' cellspacing='0'>";

// Only adds lines to the block; the caller writes them out. A finding is a small table with its
// number, a wide one with its details and, if tracing is on, a third with the trace.
void addHtmlFinding(Block& block, const ReportInput& in, const ReportItem& item, size_t number) {
  block.add("<table width='100' border='0' bordercolor='#DDDDDD' cellpadding='3' cellspacing='0'>");
  block.add("<tr bgcolor='#3A3A3A'>");
  block.add(fmt::format("<td width='60'><font color='#FFFFFF'><b>{}</b></font></td>", number));
  block.add("</tr>");
  block.add("</table>");
  block.add(kWideTable);
  block.add("<tr bgcolor='#B9D5E6'>");
  block.add("<td width='30%'>ISA, GS, ST Control Number</td>");
  block.add("<td width='10%'>Segment</td>");
  block.add("<td width='50%'>Error Type</td>");
  block.add("</tr>");
  block.add("<tr>");
  block.add(fmt::format("<td>{} {} {}</td>", htmlEscape(item.IsaControl),
                        htmlEscape(item.GsControl), htmlEscape(item.StControl)));
  block.add(fmt::format("<td>{}</td>", htmlEscape(item.SegmId)));
  block.add(fmt::format("<td>{}</td>", htmlEscape(describe(in, item.ErrCode))));
  block.add("</tr>");
  block.add("<tr bgcolor='#B9D5E6'>");
  block.add("<td>Error Message</td>");
  block.add("<td>Data Value</td>");
  block.add("<td>Expected Value</td>");
  block.add("</tr>");
  block.add("<tr>");
  block.add(fmt::format("<td>{}</td>", htmlEscape(item.Msg)));
  block.add(fmt::format("<td>{}</td>", htmlEscape(item.Value)));
  block.add(fmt::format("<td>{}</td>", htmlEscape(expectedList(item.Expected))));
  block.add("</tr>");
  block.add("</table>");
  // Both tables are closed by now, so leaving here keeps the markup balanced.
  if (!in.trace) return;
  block.add(kWideTable);
  block.add("<tr bgcolor='#B9D5E6' color='#000000'>");
  block.add(fmt::format("<td>Segment Index : {}. Error Trace</td>", item.SegmIndex));
  block.add("</tr>");
  for (size_t i = 0; i < item.Trace.size(); ++i) {
    std::string entry = nbspBlanks(htmlEscape(item.Trace[i]));
    // The last trace entry is set in red: of three entries, the one at i = 2.
    if (i + 1 < item.Trace.size()) {
      block.add(fmt::format("<tr><td>&nbsp;&nbsp;&nbsp;&nbsp;{}</td></tr>", entry));
    } else {
      block.add(fmt::format(
          "<tr><td><font color='#BB2424'>&nbsp;&nbsp;&nbsp;&nbsp;{}</font></td></tr>", entry));
    }
  }
  block.add("</table>");
}

}  // namespace

// Each input character is looked at once, so the & of an inserted entity isn't escaped again: a<b
// becomes a&lt;b. The reserved size is a lower bound, since escaping only lengthens the text.
std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An empty list gives "[]", and the values A and B give "[A B]".
std::string expectedList(const std::vector<std::string>& values) {
  return "[" + joined(values, " ") + "]";
}

void writeTextReport(std::ostream& out, const ReportInput& in) {
  Block block;
  block.add("---->");
  block.add(fmt::format("Validation Results: {} {}. Input: {}", in.items.size(),
                        errorWord(in.items.size()), in.base));
  // The heading isn't written yet: it goes out with the first finding, or with the closing lines
  // if there is none. This entry leaves an empty line below it.
  block.add("");
  size_t number = 0;
  for (const ReportItem& item : in.items) {
    block.add(fmt::format("Error Number: {}", ++number));
    block.add(fmt::format("ISA control number: {}", item.IsaControl));
    block.add(fmt::format("GS control number: {}", item.GsControl));
    block.add(fmt::format("ST control number: {}", item.StControl));
    block.add(fmt::format("Segment with error: {}", item.SegmId));
    block.add(fmt::format("Message: {}", item.Msg));
    block.add(fmt::format("Error type: {}", describe(in, item.ErrCode)));
    block.add(fmt::format("Value: {}", item.Value));
    block.add(fmt::format("Expected value: {}", expectedList(item.Expected)));
    block.add(fmt::format("Error unique id: {}", item.UniqueId));
    block.add(fmt::format("Segment index: {}", item.SegmIndex));
    if (in.trace) {
      block.add("__Error Trace:");
      for (const std::string& entry : item.Trace) block.add(entry);
    }
    // This entry is itself a newline. Together with the one that joins it to the line before, it
    // leaves an empty line and starts the next block on a line of its own.
    block.add("\n");
    block.writeTo(out);
  }
  if (in.items.empty()) block.add("No errors.");
  block.add("<----\n");
  block.writeTo(out);
}

// There is no heading row. Without tracing the tenth field is written as an empty quoted field, so
// the number of columns doesn't depend on the option.
void writeCsvReport(std::ostream& out, const ReportInput& in) {
  for (const ReportItem& item : in.items) {
    out << csvField(in.base) << ',' << csvField(item.IsaControl) << ',' << csvField(item.GsControl)
        << ',' << csvField(item.StControl) << ',' << csvField(item.SegmId) << ','
        << csvField(item.Msg) << ',' << csvField(describe(in, item.ErrCode)) << ','
        << csvField(item.Value) << ',' << csvField(std::to_string(item.SegmIndex)) << ','
        << csvField(in.trace ? joined(item.Trace, "|") : std::string()) << '\n';
  }
}

void writeHtmlReport(std::ostream& out, const ReportInput& in) {
  Block block;
  block.add("<html><body>");
  block.add(fmt::format("<p>Validation Results: <b>{}</b> {}. Input: <b>{}</b></p><br /><br />",
                        in.items.size(), errorWord(in.items.size()), htmlEscape(in.base)));
  // The empty entry ends the heading's line, so that the first finding or the "No errors."
  // paragraph starts on a new one.
  block.add("");
  size_t number = 0;
  for (const ReportItem& item : in.items) {
    addHtmlFinding(block, in, item, ++number);
    block.writeTo(out);
  }
  if (in.items.empty()) {
    block.add("<p>No errors.</p>");
    block.writeTo(out);
  }
  block.add("</body></html>");
  block.writeTo(out);
}

}  // namespace valid
