#pragma once

#include <string>

namespace valid {

/// The folder of the standards databases; the running program's folder
/// unless set.
std::string StdDir();
/// Points the metadata loader at another folder of standards databases.
void SetStdDir(std::string dir);

}  // namespace valid
