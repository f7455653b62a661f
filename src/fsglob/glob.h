#pragma once

// fsglob: file-name patterns and globbing (this header: Match, Glob,
// globFiles; the matching in internal/) and the text rules of paths (path.h:
// Clean, Join, Dir, Base). It knows nothing of tasks and jobs.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace fsglob {

/// The error of a pattern that does not follow the pattern syntax.
extern const base::Error ErrBadPattern;

/// Reports whether `name` matches the shell-style `pattern`: "*" is any run of
/// characters other than "/", "?" one such character, "[a-z]" and "[^a-z]"
/// one character (other than "/") in or not in a set, "\" makes the next
/// character literal.
/// Matching is case-sensitive. A malformed pattern gives ErrBadPattern.
[[nodiscard]] base::Result<bool> match(std::string_view pattern, std::string_view name);

/// The paths of existing files and folders that match `pattern`, whose folder
/// parts may hold wildcards too; matches within a folder come in ascending
/// byte order of their names. Unreadable folders are skipped silently; only a
/// malformed pattern fails (ErrBadPattern).
[[nodiscard]] base::Result<std::vector<std::string>> glob(std::string_view pattern);

/// What a match is, as lstat tells it (links are not followed).
enum class Kind { File, Link, Pipe, Socket, Device };

/// One match of globFiles.
struct Entry {
  std::string path;
  Kind kind = Kind::File;
};

/// The matches of `pattern` that tasks may take as input files, in Glob's
/// order: regular files, and links and special files for the caller to pass
/// over with a word (an input folder is written by outsiders, and a link or a
/// pipe there must never be followed or read). Folders, staging folders
/// (base/staging.h) with everything in them, and entries gone before they
/// could be looked at are left out.
[[nodiscard]] base::Result<std::vector<Entry>> globFiles(std::string_view pattern);

/// "symbolic link", "named pipe", "socket" or "device".
std::string_view kindName(Kind kind);

}  // namespace fsglob
