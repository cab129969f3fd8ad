// module_file.h: the checks a module file passes before the platform's
// loader sees it.
#ifndef ZHOST_MODULE_FILE_H
#define ZHOST_MODULE_FILE_H

#include <string>

namespace zhost::detail {

// True when the file at path may be handed to the platform's loader: the
// path names a file (with a folder part, so that the loader never searches
// its library path for it), the file is a regular file, and its headers and
// the parts the loader maps lie inside it: for an ELF file, its program
// headers and every loadable segment; for a Windows DLL, its headers, its
// section table, every section's raw data and its data directories. A file
// cut short would otherwise be mapped past its end and fault inside the
// loader, or, on Windows, load without a word when the cut falls in a
// section read late, or be refused as "Bad EXE format". Otherwise false,
// with the reason in *error.
bool module_file_check(const std::string &path, std::string *error);

#if defined(_WIN32)
// A path held as UTF-8, as the wide calls of Windows take it (the narrow
// ones would read it in the ANSI code page).
std::wstring wide_path(const std::string &utf8);
#endif

} // namespace zhost::detail

#endif
