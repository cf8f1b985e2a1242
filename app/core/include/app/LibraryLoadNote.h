// The line the tool adds, for its users, under the system's text when the
// Firebird client library cannot be loaded: which file is missing and where
// it was looked for, which entry point it lacks, or that its width does not
// match the program's and which of the tool's programs to use.
#pragma once

#include <string>

#include "client/IB_Intf.h"

namespace app {

// The tool's programs of each width, as the installer puts them side by side.
inline constexpr const char* Program32 = "SolvaneDBMaint.exe";
inline constexpr const char* Program64 = "SolvaneDBMaint64.exe";

std::string LibraryLoadNote(const fib::TLibraryLoadFailure& failure);

// Makes LibraryLoadNote the note of every load error of this process.
void InstallLibraryLoadNote();

} // namespace app
