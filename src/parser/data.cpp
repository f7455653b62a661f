#include "parser/data.h"

#include <charconv>
#include <iostream>

#include "parser/internal/settext.h"

namespace parser {

std::string Element::String() const {
  if (Name.empty()) return Text;
  std::string s = Name;
  s += SubIndex < 1 ? '*' : ':';
  s += '\'';
  s += Text;
  s += '\'';
  return s;
}

std::string Segment::GetDefault(int index, std::string_view def) const {
  if (index < 0 || static_cast<size_t>(index) >= Elems.size()) return std::string(def);
  return Elems[static_cast<size_t>(index)].Text;
}

std::vector<std::string> Segment::ElemsRaw() const {
  std::vector<std::string> texts;
  texts.reserve(Elems.size());
  for (const Element& e : Elems) texts.push_back(e.Text);
  return texts;
}

Segment Segment::Copy() const {
  Segment c;
  c.Index = Index;
  c.Text = Text;
  c.Elems = Elems;
  return c;
}

void Segment::Dump(std::ostream& out) const {
  for (const Element& e : Elems) out << Name << ' ' << e.Text << ' ' << e.SubIndex << '\n';
}

void Segment::Dump() const { Dump(std::cout); }

namespace {

// Sets `name` to "n:k". Slots are reused segment after segment and mostly
// keep their label, so the text is compared before it is replaced.
void setLabel(std::string& name, int n, int k) {
  char buf[24];
  char* p = std::to_chars(buf, buf + 11, n).ptr;
  *p++ = ':';
  p = std::to_chars(p, p + 11, k).ptr;
  size_t len = static_cast<size_t>(p - buf);
  bool same = name.size() == len;
  for (size_t i = 0; same && i < len; ++i) same = name[i] == buf[i];
  if (!same) name.assign(buf, len);
}

// Appends an element by reusing a slot of `out` beyond `used` when there is one.
void put(std::vector<Element>& out, size_t& used, std::string_view text, int n, int k,
         bool sub) {
  if (used == out.size()) out.emplace_back();
  Element& e = out[used++];
  setLabel(e.Name, n, k);
  setText(e.Text, text);
  e.Sub = sub;
  e.SubIndex = k;
}

}  // namespace

void extract(std::string_view text, char elemSep, char subSep, char escape, bool header,
             std::vector<Element>& out) {
  size_t used = 0;
  int n = 0, k = 0;
  bool sub = false;
  size_t start = 0;
  char prev = static_cast<char>(0xFF);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool escaped = prev == escape;
    prev = c;
    if (escaped || (c != elemSep && c != subSep)) continue;
    if (c == elemSep) {
      put(out, used, text.substr(start, i - start), n, k, sub);
      ++n;
      k = 0;
      sub = false;
      start = i + 1;
    } else if (header) {
      put(out, used, text.substr(start), n, 0, false);
      ++n;
    } else {
      sub = true;
      put(out, used, text.substr(start, i - start), n, k, sub);
      ++k;
      start = i + 1;
    }
  }
  if (!header) put(out, used, text.substr(start), n, k, sub);
  out.resize(used);
}

}  // namespace parser
