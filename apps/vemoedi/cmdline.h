#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vemoedi {

/// Exit codes shared by every command.
constexpr int kExitOK = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

/// The arguments of one command: its options with their values, in the
/// order given, and its file operands ("-" among them for standard input).
struct Arguments {
  std::map<std::string, std::vector<std::string>, std::less<>> options;
  std::vector<std::string> files;
  bool help = false;

  /// The values of one option, empty when it was not given.
  const std::vector<std::string>& values(std::string_view name) const;
  /// The last value of one option, or empty.
  std::string last(std::string_view name) const;
};

/// Splits a command's arguments into options and files. Every option named in
/// `valueOptions` takes a value ("--out DIR" or "--out=DIR"); "-h" and
/// "--help" ask for the command's help; "--" ends the options. Options may
/// come before or after the files. Any other option is a usage error.
[[nodiscard]] base::Result<Arguments> parseArguments(const std::vector<std::string>& args,
                                                     const std::vector<std::string>& valueOptions);

/// The value of --jobs into `jobs` (left as it is without the option);
/// prints the usage error and gives false when it is not a number above 0.
[[nodiscard]] bool jobsOption(const Arguments& args, std::string_view command, int& jobs);

/// Prints "vemoedi: <message>" and the pointer to the command's help on the
/// error output; returns kExitUsage.
int usageError(std::string_view command, std::string_view message);

/// Prints "vemoedi: <message>" on the error output.
void printError(std::string_view message);

/// Prints on the error output that an output got the numbered name `got`
/// because `taken` exists.
void printNameTaken(const std::string& taken, const std::string& got);

/// Whether `path` names an existing folder.
bool isFolder(const std::string& path);

/// Checks that `dir` is a folder for the command's outputs; prints the usage
/// error when not (missing, or something else than a folder).
[[nodiscard]] bool checkOutputFolder(std::string_view command, const std::string& dir);

}  // namespace vemoedi
