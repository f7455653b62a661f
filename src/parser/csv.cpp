/*
 * Turns delimited text into segments, one record per Scan. Scan skips a byte-order mark once, lets
 * readRecord cut the fields, then numbers the segment and builds its Raw text. line_ is a view
 * into the reader's storage that the next nextLine replaces, so field text is copied out before a
 * quoted field reads on. The element slots are reused from record to record, and the first error
 * is kept in err_ and ends the scan for good.
 */
#include "parser/csv.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.h"
#include "parser/reusetext.h"

namespace parser {
namespace {

const base::Error kLineTooLong("parser: csv record longer than 16 MiB");
const base::Error kTooManyFields("parser: csv record with more than 65536 fields");

std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  // The carriage return goes even when no newline followed it, as on an unterminated last line.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view withoutLeadingSpace(std::string_view s) {
  char32_t r;
  while (!s.empty()) {
    size_t n = base::decodeUtf8(s, r);
    if (n == 0 || !base::isSpaceRune(r)) break;
    s.remove_prefix(n);
  }
  return s;
}

}  // namespace

CSV::CSV(Source& in, std::string_view sep) : reader_(in) { SetSep(sep); }

void CSV::SetSep(std::string_view sep) {
  if (sep.empty()) return;
  // One character: a UTF-8 sequence, or the first byte of text that is not UTF-8.
  char32_t rune = 0;
  sep_.assign(sep.substr(0, std::max<size_t>(1, base::decodeUtf8(sep, rune))));
}

base::Error CSV::parseError(int line, size_t column, std::string_view what) const {
  return base::Error(
      fmt::format("parser: parse error on line {}, column {}: {}", line, column, what));
}

base::Result<bool> CSV::nextLine() {
  auto got = reader_.readSlice('\n', kMaxRecord, kLineTooLong);
  if (!got) return base::fail(got.error());
  line_ = *got;
  // A blank line still holds its newline, so an empty view can only mean the end of input.
  if (line_.empty()) return false;
  ++lineNo_;
  // readSlice bounds a single line; this sum also bounds a record whose quoted fields run over
  // many lines.
  recordBytes_ += line_.size();
  if (recordBytes_ > kMaxRecord) return base::fail(kLineTooLong);
  return true;
}

// The returned reference holds until the next call, since adding a slot may move the elements.
std::string& CSV::newField() {
  if (fields_ == segm_.Elems.size()) segm_.Elems.emplace_back();
  Element& e = segm_.Elems[fields_];
  e.Name = std::to_string(fields_);
  // A long field's storage is not kept for the records after it (assigning
  // an empty string would keep it).
  if (e.Text.capacity() > kKeptCapacity) {
    std::string().swap(e.Text);
  } else {
    e.Text.clear();
  }
  ++fields_;
  return e.Text;
}

// No error with got still false means the input ended before another record.
base::Error CSV::readRecord(bool& got) {
  got = false;
  recordBytes_ = 0;
  std::string_view rest;
  do {
    auto more = nextLine();
    if (!more) return more.error();
    if (!*more) return {};
    rest = withoutLineEnd(line_);
  } while (rest.empty());
  got = true;
  // Kept apart from lineNo_, which moves on when a quoted field spans lines.
  recordLine_ = lineNo_;
  fields_ = 0;
  for (;;) {
    if (fields_ == kMaxFields) return kTooManyFields;
    std::string& field = newField();
    if (trimLeadingSpace_) rest = withoutLeadingSpace(rest);
    // Column of rest's first byte within its line, counted from 1.
    size_t column = static_cast<size_t>(rest.data() - line_.data()) + 1;
    // An empty rest still makes a field, so "a," gives two: "a" and an empty one.
    if (rest.empty() || rest[0] != '"') {
      size_t end = rest.find(sep_);
      std::string_view text = rest.substr(0, end);
      if (size_t q = text.find('"'); q != std::string_view::npos) {
        // In the line a,b"c the field starts at column 3 and the quote is 1 byte in, so column 4
        // is reported.
        return parseError(lineNo_, column + q, "bare \" in non-quoted field");
      }
      field.assign(text);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + sep_.size());
      continue;
    }
    // Quoted field: may hold separators, doubled quotes and line breaks.
    int openLine = lineNo_;
    size_t openColumn = column;
    rest.remove_prefix(1);
    for (;;) {
      size_t q = rest.find('"');
      if (q == std::string_view::npos) {
        field.append(rest);
        // Puts back the line ending that withoutLineEnd cut off, since within quotes it belongs to
        // the field; this must come before nextLine replaces line_.
        field.append(line_.substr(static_cast<size_t>(rest.end() - line_.data())));
        auto more = nextLine();
        if (!more) return more.error();
        if (!*more) return parseError(openLine, openColumn, "quoted field not closed");
        rest = withoutLineEnd(line_);
        continue;
      }
      field.append(rest.substr(0, q));
      rest.remove_prefix(q + 1);
      // A second quote right after the first stands for one quote character: "a""b" gives a"b.
      // Otherwise the quote closed the field.
      if (!rest.empty() && rest[0] == '"') {
        field += '"';
        rest.remove_prefix(1);
        continue;
      }
      break;
    }
    if (rest.empty()) break;
    // Only a separator or the end of the line may follow a closing quote; "a"b fails at column 4.
    if (rest.substr(0, sep_.size()) != sep_) {
      size_t at = static_cast<size_t>(rest.data() - line_.data()) + 1;
      return parseError(lineNo_, at, "extraneous or missing \" in quoted field");
    }
    rest.remove_prefix(sep_.size());
  }
  // Drops slots left over from an earlier record with more fields.
  segm_.Elems.resize(fields_);
  return {};
}

bool CSV::Scan() {
  if (err_) return false;
  if (!started_) {
    started_ = true;
    // Left in place, the mark would become part of the first field, and an opening quote after it
    // would be taken for a bare one.
    if (base::Error e = reader_.skipPrefix(base::kByteOrderMark)) {
      err_ = e;
      return false;
    }
  }
  bool got = false;
  if (base::Error e = readRecord(got)) {
    err_ = e;
    return false;
  }
  if (!got) return false;
  segm_.Index = ++index_;
  // Raw is joined from the unquoted fields and is not the source line: a,"b,c" becomes a|b,c.
  segm_.Raw.clear();
  for (size_t i = 0; i < segm_.Elems.size(); ++i) {
    if (i > 0) segm_.Raw += '|';
    segm_.Raw += segm_.Elems[i].Text;
  }
  return true;
}

}  // namespace parser
