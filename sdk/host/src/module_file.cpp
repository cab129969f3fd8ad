// module_file.cpp: a module file checked before it is loaded.
#include "module_file.h"

#include "zelvo_host.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <sys/stat.h>
#include <windows.h>
#else
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zhost::detail {

namespace {

bool fail(std::string *error, std::string why) {
    *error = std::move(why);
    return false;
}

bool has_folder_part(const std::string &path) {
#if defined(_WIN32)
    return path.find_first_of("/\\:") != std::string::npos;
#else
    return path.find('/') != std::string::npos;
#endif
}

#if !defined(_WIN32)

// Reads exactly n bytes at offset; false when the file holds fewer.
bool read_at(int fd, void *into, size_t n, uint64_t offset) {
    auto *p = static_cast<char *>(into);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// The ELF checks on an open regular file of size bytes.
bool elf_check(int fd, uint64_t size, std::string *error) {
    const std::string has = "the file has " + std::to_string(size) + " bytes";
    unsigned char ident[EI_NIDENT] = {};
    if (size < sizeof ident || !read_at(fd, ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return fail(error, size == 0 ? std::string("the file is empty")
                                     : "not an ELF shared library (it does not start with \\x7fELF)");
    const unsigned char own_class = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (ident[EI_CLASS] != own_class)
        return fail(error, std::string("an ELF file for ") +
                               (ident[EI_CLASS] == ELFCLASS32   ? "32"
                                : ident[EI_CLASS] == ELFCLASS64 ? "64"
                                                                : "unknown") +
                               "-bit code; this host loads " + (own_class == ELFCLASS64 ? "64" : "32") +
                               "-bit modules");
    ElfW(Ehdr) header{};
    if (size < sizeof header || !read_at(fd, &header, sizeof header, 0))
        return fail(error,
                    "the file is cut short: " + has + ", fewer than its ELF header's " + std::to_string(sizeof header));
    if (header.e_phnum == 0) return fail(error, "the ELF file has no program headers: it is no shared library");
    if (header.e_phentsize != sizeof(ElfW(Phdr)))
        return fail(error, "the ELF file's program headers are " + std::to_string(header.e_phentsize) +
                               " bytes each, not " + std::to_string(sizeof(ElfW(Phdr))));
    const uint64_t table_end =
        static_cast<uint64_t>(header.e_phoff) + static_cast<uint64_t>(header.e_phnum) * sizeof(ElfW(Phdr));
    if (header.e_phoff > size || table_end > size)
        return fail(error, "the file is cut short: its program headers end at byte " + std::to_string(table_end) +
                               ", but " + has);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) ph{};
        if (!read_at(fd, &ph, sizeof ph, header.e_phoff + uint64_t{i} * sizeof ph))
            return fail(error, "the file cannot be read");
        if (ph.p_type != PT_LOAD && ph.p_type != PT_DYNAMIC) continue;
        const uint64_t from = ph.p_offset, length = ph.p_filesz;
        if (from > size || length > size - from)
            return fail(error, "the file is cut short: its " +
                                   std::string(ph.p_type == PT_LOAD ? "loadable segment" : "dynamic section") +
                                   " (program header " + std::to_string(i) + ") needs bytes up to " +
                                   std::to_string(from + length) + ", but " + has);
    }
    return true;
}

#endif

} // namespace

bool module_file_check(const std::string &path, std::string *error) {
    if (path.empty()) return fail(error, "no file named: a module is given by its file path");
    if (!has_folder_part(path))
        return fail(error, "a module is given by its file path, with a folder (write ./" + path +
                               " for one in the current folder); the library search path is not used");
#if defined(_WIN32)
    struct _stat64 st {};
    if (::_wstat64(wide_path(path).c_str(), &st) != 0)
        return fail(error, errno == ENOENT ? std::string("no such file") : std::strerror(errno));
    if ((st.st_mode & _S_IFMT) == _S_IFDIR) return fail(error, "it is a folder, not a module file");
    if ((st.st_mode & _S_IFMT) != _S_IFREG) return fail(error, "it is not a regular file");
    return true;
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(error, errno == ENOENT ? std::string("no such file") : std::strerror(errno));
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) fail(error, std::strerror(errno));
    else if (S_ISDIR(st.st_mode)) ok = fail(error, "it is a folder, not a module file");
    else if (!S_ISREG(st.st_mode)) ok = fail(error, "it is not a regular file");
    else ok = elf_check(fd, static_cast<uint64_t>(st.st_size), error);
    ::close(fd);
    return ok;
#endif
}

#if defined(_WIN32)
std::wstring wide_path(const std::string &utf8) {
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, w.data(), n);
    return w;
}
#endif

} // namespace zhost::detail

namespace zhost {

std::string module_file_path(const std::string &given) {
    return given.empty() || detail::has_folder_part(given) ? given : "./" + given;
}

} // namespace zhost
