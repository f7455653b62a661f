#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace x12db {

/// The text of a string member, or "" when it is missing or not a string.
inline std::string textOf(const nlohmann::json& node, const char* member) {
  auto it = node.find(member);
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace x12db
