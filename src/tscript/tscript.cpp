/*
 * Compiles the field scripts of a map run and runs them with the Scripts object as their dot.
 * Compile stores a parsed template in cache_ under its item ID; Execute finds it there, sets ID
 * and Input on the object and lets the template write the output. RegisterSegment moves the
 * counters and control numbers on, so it must be called once per written segment, in output order.
 * Substitute works on its arguments alone.
 */
#include "tscript/tscript.h"

#include <algorithm>

namespace tscript {

const std::map<std::string, std::string, std::less<>> CommonFuncs = {
    {"Fixed_15", "{{ .FixedSpaceRight 15 .Input }}"},
    {"ISA_Date", "{{ .EDIDateYYMMDD .Input }}"},
    {"ISA_Time", "{{ .EDITimeHHMM .Input }}"},
    {"ISA_Control_Number", "{{ .ISAControlNumber .Input }}"},
    {"GS_Date", "{{ .EDIDateCCYYMMDD .Input }}"},
    {"GS_Time", "{{ .EDITimeHHMM .Input }}"},
    {"GS_Control_Number", "{{ .GSControlNumber .Input }}"},
    {"ST_Control_Number", "{{ .STControlNumber .Input }}"},
    {"SE_Count", "{{ .SECount .Input }}"},
    {"GE_Count", "{{ .GECount .Input }}"},
    {"IEA_Count", "{{ .IEACount .Input }}"},
};

base::Error Scripts::Compile(int id, std::string_view script) {
  std::string text(script);
  // A predefined name is replaced by its template text, and that text is what gets cached, so List
  // shows the template and not the name.
  if (auto it = CommonFuncs.find(script); it != CommonFuncs.end()) text = it->second;
  auto tpl = tmpl::Template::Parse(std::to_string(id), text);
  if (!tpl) return tpl.error();
  // Stored only after a successful parse: a script that fails to compile leaves an earlier one for
  // the same ID in place.
  cache_.insert_or_assign(id, Pair{std::move(text), std::move(*tpl)});
  return {};
}

base::Error Scripts::Execute(int id, std::string_view input, std::string& out) {
  auto it = cache_.find(id);
  if (it == cache_.end()) {
    out.assign(input.data(), input.size());
    return {};
  }
  ID = id;
  Input.assign(input.data(), input.size());
  return it->second.tpl.Execute(*this, out, stop_);
}

base::Result<std::string> Scripts::Execute(int id, std::string_view input) {
  std::string out;
  if (base::Error e = Execute(id, input, out)) return base::fail(e);
  return out;
}

void Scripts::RegisterSegment(std::string_view tag) {
  ++seCount;
  if (tag == "ST") {
    // Counts the ST itself and the SE still to come: two body segments then raise it to 4, the
    // full count of the set.
    seCount = 2;
  } else if (tag == "SE") {
    ++ControlNum.STControl;
    ++geCount;
  } else if (tag == "GS") {
    geCount = 0;
  } else if (tag == "GE") {
    ++ControlNum.GSControl;
    ++ieaCount;
  } else if (tag == "ISA") {
    ieaCount = 0;
  } else if (tag == "IEA") {
    ++ControlNum.ISAControl;
  }
}

base::Result<std::string> Scripts::CompileAndTest(std::string_view script, std::string_view input) {
  auto tpl = tmpl::Template::Parse("test", std::string(script));
  if (!tpl) return base::fail(tpl.error());
  Input.assign(input.data(), input.size());
  std::string out;
  if (base::Error e = tpl->Execute(*this, out, stop_)) return base::fail(e);
  return out;
}

std::vector<std::string> Scripts::List() const {
  std::vector<std::string> out;
  for (const auto& [id, pair] : cache_) out.push_back(pair.script);
  std::sort(out.begin(), out.end());
  return out;
}

// The whole table is scanned, so the last of duplicate keys wins, and an exact key beats "*"
// wherever it stands. An entry without "=" is skipped. With "A=1,*=9", A gives 1 and B gives 9;
// without the "*" entry B stays B.
std::string Substitute(std::string_view table, std::string_view input) {
  std::string_view found, any;
  bool haveFound = false, haveAny = false;
  while (true) {
    size_t comma = table.find(',');
    std::string_view entry = table.substr(0, comma);
    if (size_t eq = entry.find('='); eq != std::string_view::npos) {
      std::string_view key = entry.substr(0, eq), value = entry.substr(eq + 1);
      if (key == input) found = value, haveFound = true;
      if (key == "*") any = value, haveAny = true;
    }
    if (comma == std::string_view::npos) break;
    table.remove_prefix(comma + 1);
  }
  if (haveFound) return std::string(found);
  if (haveAny) return std::string(any);
  return std::string(input);
}

}  // namespace tscript
