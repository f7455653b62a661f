#pragma once

#include <array>
#include <string>

#include "tmpl/value.h"

namespace tmpltest {

/// A small object for templates to call: a text field, a number field, a
/// nested object and a few methods of both parameter types.
class Data : public tmpl::Object {
 public:
  std::string Input = "abc";
  int64_t Count = 3;
  Data* Child = nullptr;

  const tmpl::Type& type() const override;
};

}  // namespace tmpltest
