/*
 * Splits a command's argument list into options and file operands, and holds the checks and
 * messages the commands share. parseArguments prints nothing: it fails with a text, which runInfo
 * and runMap hand to usageError for printing and for the exit code. jobsOption and
 * checkOutputFolder print their own usage error, so on false the caller has only to return
 * kExitUsage. Messages go to the error output, which keeps them apart from a command's results.
 */
#include "cmdline.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "base/fd.h"

namespace vemoedi {

const std::vector<std::string>& Arguments::values(std::string_view name) const {
  // One shared empty list, so that a reference can be returned for an absent option too.
  static const std::vector<std::string> none;
  auto it = options.find(name);
  return it == options.end() ? none : it->second;
}

std::string Arguments::last(std::string_view name) const {
  const auto& v = values(name);
  return v.empty() ? std::string() : v.back();
}

base::Result<Arguments> parseArguments(const std::vector<std::string>& args,
                                       const std::vector<std::string>& valueOptions) {
  Arguments out;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is shorter than 2 and so counts as a file, as does an empty argument.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      out.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      out.help = true;
      continue;
    }
    // One or two dashes give the same name: "-out" and "--out" both become "out".
    std::string name = arg.substr(arg.rfind("--", 0) == 0 ? 2 : 1);
    std::string value;
    bool inlineValue = false;
    // Only the first "=" splits: "--out=a=b" gives "a=b".
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    if (std::find(valueOptions.begin(), valueOptions.end(), name) == valueOptions.end()) {
      return base::fail("unknown option " + arg);
    }
    if (!inlineValue) {
      if (i + 1 == args.size()) return base::fail("option --" + name + " needs a value");
      // The next argument is taken whatever it looks like, even "--" or "-h".
      value = args[++i];
    }
    out.options[name].push_back(value);
  }
  return out;
}

bool jobsOption(const Arguments& args, std::string_view command, int& jobs) {
  if (args.options.count("jobs") == 0) return true;
  std::string text = args.last("jobs");
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // "4x" fails because parsing stops before the "x", and a number too large for int sets ec.
  if (ec == std::errc() && end == text.data() + text.size() && n > 0) {
    jobs = n;
    return true;
  }
  usageError(command, "--jobs takes a number of threads above 0");
  return false;
}

int usageError(std::string_view command, std::string_view message) {
  // The views need not end in a null byte, hence the explicit lengths.
  std::fprintf(stderr, "vemoedi: %.*s\nTry \"vemoedi %.*s --help\".\n",
               static_cast<int>(message.size()), message.data(), static_cast<int>(command.size()),
               command.data());
  return kExitUsage;
}

void printError(std::string_view message) {
  std::fprintf(stderr, "vemoedi: %.*s\n", static_cast<int>(message.size()), message.data());
}

void printNameTaken(const std::string& taken, const std::string& got) {
  printError(taken + " exists; the output is " + got);
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool checkOutputFolder(std::string_view command, const std::string& dir) {
  if (isFolder(dir)) return true;
  struct stat st;
  bool exists = ::stat(dir.c_str(), &st) == 0;
  usageError(command,
             "output folder \"" + dir + (exists ? "\" is not a folder" : "\" does not exist"));
  return false;
}

}  // namespace vemoedi
