// file_path.h: paths as zelvo-sim holds them, UTF-8 text, as scripts and
// patch files give them (and the command line, on Windows too), for the
// file system; and back, with / between their parts, for messages. On
// Windows a narrow path would be read in the ANSI code page instead.
#ifndef ZELVO_SIM_FILE_PATH_H
#define ZELVO_SIM_FILE_PATH_H

#include <filesystem>
#include <string>

namespace sim {

inline std::filesystem::path file_path(const std::string &utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string path_text(const std::filesystem::path &path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

} // namespace sim

#endif
