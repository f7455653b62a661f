#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tmpl/value.h"

namespace tmpl::internal {

/// Appends `f` in the form `fmt` (b, e, E, f, g, G, x or X) with `prec`
/// digits after the point (significant digits for g), or with the fewest
/// digits that read back as `f` when `prec` is negative.
void appendFloat(std::string& out, double f, char fmt, int prec);

/// Formats `args` by `format` as printf does: verbs with flags, widths,
/// precisions and argument indexes; mistakes are written into the text
/// ("%!d(string=x)", "%!d(MISSING)", "%!(EXTRA int=2)").
void sprintf(std::string& out, std::string_view format, std::span<const Value> args);

/// Formats each value in its natural form, with a blank between two values
/// of which neither is a text, as print does.
void sprint(std::string& out, std::span<const Value> args);

/// Formats each value in its natural form, blanks between, and a line feed.
void sprintln(std::string& out, std::span<const Value> args);

/// The text the escaping functions work on: a lone text as it is, else the
/// values as print joins them, nil as "<no value>" and an object as its
/// fields.
void sprintPrintable(std::string& out, std::span<const Value> args);

/// Appends what an action writes for a value: nil as "<no value>", an object
/// as its fields.
void printAction(std::string& out, const Value& v);

}  // namespace tmpl::internal
