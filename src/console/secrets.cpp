#include "console/secrets.h"

#include <algorithm>
#include <cctype>

namespace console {

namespace {

// Shorter secrets are masked in their fields but not searched for in free
// text, where they would blot out ordinary words.
constexpr std::size_t kShortestSearched = 4;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The password values inside an ODBC connection string ("...;PWD=x;...").
std::vector<std::string> connectionPasswords(const std::string& conn) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at <= conn.size()) {
    std::size_t semi = conn.find(';', at);
    std::string part = conn.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
    std::size_t eq = part.find('=');
    if (eq != std::string::npos) {
      std::string key = lower(part.substr(0, eq));
      key.erase(0, key.find_first_not_of(' '));
      key.erase(key.find_last_not_of(' ') + 1);
      if (key == "pwd" || key == "password") found.push_back(part.substr(eq + 1));
    }
    if (semi == std::string::npos) break;
    at = semi + 1;
  }
  return found;
}

}  // namespace

Secrets::Secrets(serv::Job& job) {
  auto collect = [this](const std::vector<serv::Field>& fields) {
    for (const serv::Field& f : fields) {
      if (!f.secret) continue;
      if (auto* text = std::get_if<std::string*>(&f.value)) {
        add(**text);
        for (const auto& pwd : connectionPasswords(**text)) add(pwd);
      }
    }
  };
  collect(job.options.fields());
  for (auto& task : job.tasks) collect(task->fields());
  // The longest first, so that a secret inside another is not masked half.
  std::sort(values_.begin(), values_.end(),
            [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

void Secrets::add(const std::string& value) {
  if (value.size() >= kShortestSearched) values_.push_back(value);
}

std::string Secrets::scrub(std::string text) const {
  for (const std::string& secret : values_) {
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + std::char_traits<char>::length(kMasked))) {
      text.replace(at, secret.size(), kMasked);
    }
  }
  return text;
}

}  // namespace console
