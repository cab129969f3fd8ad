// out_dir.h: the output folder, the one place where zelvo-sim writes files.
//
// A script names a picture by a plain file name; the file lands in the
// folder given by --out and nowhere else. Absolute paths, folders, "..",
// and names that are symbolic links in the folder are refused. A file is
// written under a temporary name and renamed into place, so that a failed
// write leaves no half-written file.
#ifndef ZELVO_SIM_OUT_DIR_H
#define ZELVO_SIM_OUT_DIR_H

#include "zelvo_host.h"

#include <string>

namespace sim {

// Where pictures go when --out is not given.
constexpr const char *kDefaultOutDir = "zelvo-sim-out";

// Why name cannot be a picture's file name in the output folder, or "" when
// it can: a name of at most 200 bytes ending in ".png", with no folder part,
// not starting with a dot, holding only UTF-8 text with no control
// character and none of :<>"|?*, and not naming a Windows device (CON, NUL,
// COM1...), on every system alike.
std::string picture_name_fault(const std::string &name);
// The same for a patch that save writes: ending in ".zpatch".
std::string patch_name_fault(const std::string &name);

class OutDir {
public:
    explicit OutDir(std::string path) : path_(std::move(path)) {}
    ~OutDir();
    OutDir(const OutDir &) = delete;
    OutDir &operator=(const OutDir &) = delete;

    const std::string &path() const { return path_; }
    // The path a file of that name has, for messages.
    std::string path_of(const std::string &name) const;

    // Writes the bytes as the file name in the folder (made, with its
    // parents, on the first write). An existing regular file of that name
    // is replaced. Throws ScriptError (line 0) saying why when it cannot.
    void write(const std::string &name, const std::string &bytes);

private:
    void open();
    std::string path_;
    int fd_ = -1;         // the folder, once opened
    unsigned serial_ = 0; // for temporary names
};

// The picture as the bytes of a PNG file; throws ScriptError (line 0) where
// this build cannot encode one.
std::string png_bytes(const zhost::Picture &p);

} // namespace sim

#endif
