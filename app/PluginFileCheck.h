// Refuses plugin files that would crash the dynamic loader: a shared library caught half-written by the linker
// makes dlopen map segments past the end of the file, and touching them ends the process with SIGBUS.
#pragma once

#include <optional>
#include <string>

namespace kavrin {

// Refuses anything that is not a regular file before opening it (see NotRegularFileReason). Then reads the ELF
// header and the program header table of the file at path and checks that it is a 64-bit shared library for this
// machine whose program headers, loadable segments and section headers all lie inside the file.
// Returns the reason when it is not, or nullopt when it is (or when the file cannot be opened at all: the loader
// then reports that in its own words). The file can still change after the check; the check narrows the window an
// IDE relaunching during a link has, it cannot close it.
std::optional<std::string> FindPluginFileDamage(const std::string& path);

}  // namespace kavrin
