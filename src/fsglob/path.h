#pragma once

#include <string>
#include <string_view>

namespace fsglob {

/// The shortest path naming the same file as `path` by pure text rules:
/// repeated and trailing "/" dropped, "." elements removed, "x/.." folded;
/// an empty result is ".".
std::string clean(std::string_view path);

/// `dir` and `name` joined with "/" and cleaned; an empty part is left out.
std::string join(std::string_view dir, std::string_view name);

/// The part of `path` after its last "/".
std::string_view base(std::string_view path);

/// The folder part of `path`: what comes before its last "/", "/" for a
/// file of the root and "." when there is no "/".
std::string Dir(std::string_view path);

}  // namespace fsglob
