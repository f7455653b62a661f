#include "parser/data.h"

#include <charconv>
#include <cstdint>
#include <iostream>

#include "parser/internal/bytescan.h"
#include "parser/internal/extract.h"
#include "parser/reusetext.h"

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

// Most labels are short "n:k" with small numbers; a table of them spares the
// formatting, and since slots are reused segment after segment and mostly
// keep their label, the label is compared before it is replaced.
constexpr int kTableElems = 100;
constexpr int kTableComponents = 10;

struct Label {
  char text[8] = {};
  unsigned char size = 0;
};

struct LabelTable {
  Label at[kTableElems][kTableComponents];

  constexpr LabelTable() {
    for (int n = 0; n < kTableElems; ++n) {
      for (int k = 0; k < kTableComponents; ++k) {
        Label& l = at[n][k];
        if (n >= 10) l.text[l.size++] = static_cast<char>('0' + n / 10);
        l.text[l.size++] = static_cast<char>('0' + n % 10);
        l.text[l.size++] = ':';
        l.text[l.size++] = static_cast<char>('0' + k);
      }
    }
  }
};

constexpr LabelTable kLabels;

void setLabel(std::string& name, int n, int k) {
  char buf[24];
  std::string_view label;
  if (n < kTableElems && k < kTableComponents) {
    const Label& l = kLabels.at[n][k];
    label = std::string_view(l.text, l.size);
  } else {
    char* p = std::to_chars(buf, buf + 11, n).ptr;
    *p++ = ':';
    p = std::to_chars(p, p + 11, k).ptr;
    label = std::string_view(buf, static_cast<size_t>(p - buf));
  }
  if (!sameBytes(name, label)) setText(name, label);
}

constexpr uint64_t kUnknownLabel = ~uint64_t{0};

// Fills the element slots of a list in order, reusing the slots and their
// strings. With `keys` it knows the label each slot holds, which spares
// comparing label texts. It adds no slot past `limit`.
class SlotWriter {
 public:
  SlotWriter(std::vector<Element>& out, LabelKeys* keys, size_t limit)
      : out_(out), keys_(keys), limit_(limit) {
    if (keys_ && keys_->size() != out_.size()) keys_->assign(out_.size(), kUnknownLabel);
  }

  /// False, writing nothing, when the list would grow past the limit.
  [[gnu::always_inline]] bool put(std::string_view text, int n, int k, bool sub) {
    if (used_ == slots_) {
      if (slots_ >= limit_) return false;
      out_.emplace_back();
      if (keys_) keys_->push_back(kUnknownLabel);
      ++slots_;
    }
    Element& e = out_[used_];
    if (!keys_) {
      setLabel(e.Name, n, k);
    } else if (uint64_t key = uint64_t(uint32_t(n)) << 32 | uint32_t(k); (*keys_)[used_] != key) {
      setLabel(e.Name, n, k);
      (*keys_)[used_] = key;
    }
    setText(e.Text, text);
    e.Sub = sub;
    e.SubIndex = k;
    ++used_;
    return true;
  }

  void finish() {
    out_.resize(used_);
    if (keys_) keys_->resize(used_);
  }

 private:
  std::vector<Element>& out_;
  LabelKeys* keys_;
  size_t limit_;
  size_t slots_ = out_.size();
  size_t used_ = 0;
};

// Whether the byte at `i` follows the escape byte; the byte before the first
// one counts as 0xFF.
bool escaped(std::string_view text, size_t i, char escape) {
  return (i > 0 ? text[i - 1] : '\xFF') == escape;
}

// False when `out` refused an element.
bool split(std::string_view text, char elemSep, char subSep, char escape, bool header,
           SlotWriter& out) {
  int n = 0, k = 0;
  bool sub = false;
  size_t start = 0;
  bool fits = true;
  const char* p = text.data();
  forEachByteOf(text, elemSep, subSep, [&](size_t i) {
    if (escaped(text, i, escape)) return true;
    if (p[i] == elemSep) {
      if (!(fits = out.put(text.substr(start, i - start), n, k, sub))) return false;
      ++n;
      k = 0;
      sub = false;
      start = i + 1;
    } else if (header) {
      if (!(fits = out.put(text.substr(start), n, 0, false))) return false;
      ++n;
    } else {
      sub = true;
      if (!(fits = out.put(text.substr(start, i - start), n, k, sub))) return false;
      ++k;
      start = i + 1;
    }
    return true;
  });
  if (fits && !header) fits = out.put(text.substr(start), n, k, sub);
  out.finish();
  return fits;
}

}  // namespace

void extract(std::string_view text, char elemSep, char subSep, char escape, bool header,
             std::vector<Element>& out) {
  SlotWriter slots(out, nullptr, SIZE_MAX);
  split(text, elemSep, subSep, escape, header, slots);
}

std::string_view firstElement(std::string_view text, char elemSep, char subSep, char escape) {
  // Nearly every segment tag has two or three bytes and ends at an element
  // separator; those are checked in place, the rest take the general cut.
  auto plain = [&](char c) { return c != elemSep && c != subSep && c != escape; };
  if (text.size() >= 3 && plain(text[0]) && plain(text[1])) {
    if (text[2] == elemSep) return text.substr(0, 2);
    if (text.size() >= 4 && plain(text[2]) && text[3] == elemSep) return text.substr(0, 3);
  }
  size_t end = text.size();
  forEachByteOf(text, elemSep, subSep, [&](size_t i) {
    if (escaped(text, i, escape)) return true;
    end = i;
    return false;
  });
  return text.substr(0, end);
}

bool extract(std::string_view text, char elemSep, char subSep, char escape, bool header,
             size_t maxElems, std::vector<Element>& out, LabelKeys& keys) {
  SlotWriter slots(out, &keys, maxElems);
  return split(text, elemSep, subSep, escape, header, slots);
}

}  // namespace parser
