// out_dir.cpp: safe writes into the output folder, and PNG encoding.
#include "out_dir.h"

#include "file_path.h"

#include "script.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(ZELVO_SIM_HAVE_CAIRO)
#include <cairo.h>
#endif

namespace sim {

// Turns a file name and some bytes into a finished file in the output folder, and a rendered
// picture into PNG bytes that can be passed as those bytes. A write picks the kind from the name,
// refuses a faulty name before it touches the disk, opens the folder, looks at what holds the
// name, fills a temporary file beside it and renames that over the target. The POSIX branch works
// relative to one folder descriptor kept in fd_, while the Windows branch builds full paths on
// each call. Both number their temporary files with serial_.
constexpr size_t kMaxPictureName = 200; // leaves room for the temporary name's additions

namespace {

// What is written into the folder: pictures by render and picture, patches by save.
struct OutKind {
    // The suffix is the ending a name must have; the other two are words put into messages, as in
    // "a picture needs a file name" or "save writes only plain file names".
    const char *suffix, *what, *writer;
};
constexpr OutKind kPicture{".png", "picture", "render"}, kPatch{".zpatch", "patch", "save"};

bool ends_with(const std::string &name, const std::string &suffix) {
    // The size must be strictly greater, so a bare ".png" does not count as ending in ".png"; the
    // test also keeps the subtraction from wrapping on short names.
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// CON, NUL, COM1 and the like, in any case and with any extension, name
// devices on Windows: a write there never makes a file.
bool windows_device(const std::string &name) {
    // Cuts at the first dot, not the last: "nul.tar.png" gives "nul" and is refused. With no dot,
    // substr takes the whole name.
    std::string stem = name.substr(0, name.find('.'));
    for (char &c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    // Only the digits 1 to 9 count: "COM1.png" is a device, while "COM0.png" and "COM10.png" pass.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

// Returns the reason for the first rule broken, or an empty string. The empty name must be ruled
// out first, since front() needs a character.
std::string name_fault(const std::string &name, const OutKind &k) {
    const std::string shown = sim::cut_quoted(name);
    if (name.empty()) return std::string("a ") + k.what + " needs a file name";
    // A colon in second place is read as a drive, so "C:a.png" gets this message, while "ab:c.png"
    // falls through to the character check.
    if (name.front() == '/' || name.front() == '\\' || (name.size() > 1 && name[1] == ':'))
        return shown + " is an absolute path: " + k.writer +
               " writes only plain file names, into the output folder (--out)";
    if (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return shown + " is not a plain file name: " + k.writer +
               " writes only into the output folder (--out), "
               "with no folders and no ..";
    // The same names on every system: none that Windows refuses.
    const bool text = zhost::printable(name) == name; // UTF-8, no control characters
    if (!text || name.find_first_of(":<>\"|?*") != std::string::npos)
        return shown + " holds a character that file names here may not hold";
    if (windows_device(name)) return shown + " is the name of a device on Windows, not of a file";
    if (name.front() == '.') return shown + " starts with a dot: " + k.what + " names may not";
    // The limit counts bytes and includes the suffix, so accented letters use it up faster than
    // plain ones.
    if (name.size() > kMaxPictureName) return shown + " is longer than " + std::to_string(kMaxPictureName) + " bytes";
    // The comparison is case-sensitive: "a.PNG" is refused.
    if (!ends_with(name, k.suffix)) return shown + " does not end in " + k.suffix;
    return {};
}

// A name that ends in .zpatch is a patch's, any other a picture's.
const OutKind &kind_of(const std::string &name) { return ends_with(name, kPatch.suffix) ? kPatch : kPicture; }

} // namespace

std::string picture_name_fault(const std::string &name) { return name_fault(name, kPicture); }

// Here the caller fixes the kind, whereas write takes it from the ending: "a.png" is a fault here,
// yet write accepts it as a picture.
std::string patch_name_fault(const std::string &name) { return name_fault(name, kPatch); }

std::string OutDir::path_of(const std::string &name) const { return path_text(file_path(path_) / file_path(name)); }

#if defined(_WIN32)

// Windows has no openat: the name is checked as a plain one, and what
// stands under it is looked at without following a reparse point (a link).
OutDir::~OutDir() = default;
void OutDir::open() {
    std::error_code ec;
    // The error code is not examined, because the directory test that follows decides whether the
    // folder can be used.
    std::filesystem::create_directories(file_path(path_), ec);
    if (!std::filesystem::is_directory(file_path(path_), ec))
        throw ScriptError(0, "cannot open the output folder " + sim::cut_quoted(path_));
}

void OutDir::write(const std::string &name, const std::string &bytes) {
    const OutKind &kind = kind_of(name);
    const std::string fault = name_fault(name, kind);
    if (!fault.empty()) throw ScriptError(0, fault);
    open();
    const std::filesystem::path target = file_path(path_) / file_path(name);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            throw ScriptError(0, sim::cut_quoted(name) + " is a symbolic link in the output folder: " + kind.writer +
                                     " follows no links");
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            throw ScriptError(0, sim::cut_quoted(name) + " exists in the output folder and is not a regular file");
    }
    // The leading dot keeps this name apart from any accepted one. For "a.png", process 4120 and a
    // first write it is ".a.png.4120.1.tmp".
    const std::filesystem::path temp =
        file_path(path_) /
        file_path("." + name + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++serial_) + ".tmp");
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, so the stream is tested only afterwards, to
        // catch a late failure such as a full disk.
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ec);
            throw ScriptError(0, "cannot write " + sim::cut_quoted(path_of(name)));
        }
    }
    // Without the replace flag the move would fail whenever the target already exists.
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        std::filesystem::remove(temp, ec);
        throw ScriptError(0, "cannot put " + sim::cut_quoted(path_of(name)) + " in place");
    }
}

#else

OutDir::~OutDir() {
    if (fd_ >= 0) ::close(fd_);
}

static std::string os_error(const std::string &what) { return what + ": " + std::strerror(errno); }

void OutDir::open() {
    // The descriptor is kept until the destructor, so later writes reach the same folder even if
    // its path is renamed meanwhile.
    if (fd_ >= 0) return;
    std::error_code ec;
    std::filesystem::create_directories(path_, ec);
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw ScriptError(0, os_error("cannot open the output folder " + sim::cut_quoted(path_)));
}

void OutDir::write(const std::string &name, const std::string &bytes) {
    const OutKind &kind = kind_of(name);
    const std::string fault = name_fault(name, kind);
    if (!fault.empty()) throw ScriptError(0, fault);
    open();
    // What stands under the name now. Even if it changes before the rename,
    // renameat replaces a link itself and never writes through it.
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            throw ScriptError(0, sim::cut_quoted(name) + " is a symbolic link in the output folder: " + kind.writer +
                                     " follows no links");
        if (!S_ISREG(st.st_mode))
            throw ScriptError(0, sim::cut_quoted(name) + " exists in the output folder and is not a regular file");
    } else if (errno != ENOENT) {
        throw ScriptError(0, os_error("cannot look at " + sim::cut_quoted(path_of(name))));
    }
    const std::string temp = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++serial_) + ".tmp";
    // O_EXCL makes an existing entry of this name an error instead of overwriting it. The process
    // umask may narrow the 0644 mode.
    const int f = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (f < 0) throw ScriptError(0, os_error("cannot create a file in the output folder " + sim::cut_quoted(path_)));
    auto give_up = [&](const std::string &why) {
        // unlinkat may change errno, so the value is kept for the message to name the original
        // failure.
        const int saved = errno;
        ::unlinkat(fd_, temp.c_str(), 0);
        errno = saved;
        throw ScriptError(0, os_error(why));
    };
    // One call may take only part of the data: if 4096 of 10000 bytes go out, the next starts at
    // offset 4096. Empty input skips the loop and yields an empty file.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(f, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of zero counts as failure too, otherwise the loop could spin without progress.
        if (n <= 0) {
            ::close(f);
            give_up("cannot write " + sim::cut_quoted(path_of(name)));
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report write errors only on close, so this comes before the rename, while
    // the old file is still intact.
    if (::close(f) != 0) give_up("cannot write " + sim::cut_quoted(path_of(name)));
    if (::renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0)
        give_up("cannot put " + sim::cut_quoted(path_of(name)) + " in place");
}

#endif

#if defined(ZELVO_SIM_HAVE_CAIRO)

// Cairo hands over the PNG in successive pieces; closure is the string that collects them in
// order.
static cairo_status_t append_bytes(void *closure, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string png_bytes(const zhost::Picture &p) {
    // There must be one entry per pixel, so 3 by 2 needs 6. Widening before multiplying avoids int
    // overflow on large sizes.
    if (!p.rendered || p.width <= 0 || p.height <= 0 ||
        p.argb.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height))
        throw ScriptError(0, "there is no picture to write");
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, p.width);
    // Rows in argb lie back to back, so Cairo's row length must be exactly four bytes per pixel; a
    // width it rejects gives -1 and also ends here.
    if (stride != p.width * 4)
        throw ScriptError(0, "a picture " + std::to_string(p.width) + " pixels wide cannot be written");
    // Cairo only reads the pixels while it encodes them.
    auto *data = reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(p.argb.data()));
    cairo_surface_t *surface =
        cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, p.width, p.height, stride);
    std::string bytes;
    cairo_status_t status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png_stream(surface, append_bytes, &bytes);
    // The surface borrows the pixels of p and is released before any throw; status already holds
    // the outcome.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw ScriptError(0, std::string("cannot encode the picture: ") + cairo_status_to_string(status));
    return bytes;
}

#else

std::string png_bytes(const zhost::Picture &) {
    throw ScriptError(0, "this build of zelvo-sim cannot encode pictures (it has no Cairo)");
}

#endif

} // namespace sim
