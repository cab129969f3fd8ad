// module_file.cpp: a module file checked before it is loaded.
#include "module_file.h"

#include "zelvo_host.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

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

// Decides whether a module path may go to the platform's loader, and completes bare file names so
// that they can pass. The path is judged first, then the kind of file, and last its contents: the
// PE checks on Windows, the ELF checks elsewhere. Both read headers through read_at and compare
// each part's end with the file's size, so a cut is found before anything is mapped. Every refusal
// goes through fail, which stores the reason and returns false; *error is left alone on success,
// and error must not be null.
bool fail(std::string *error, std::string why) {
    *error = std::move(why);
    return false;
}

bool has_folder_part(const std::string &path) {
#if defined(_WIN32)
    // A colon counts too, since a drive prefix as in C:mod.dll already says where to look.
    return path.find_first_of("/\\:") != std::string::npos;
#else
    return path.find('/') != std::string::npos;
#endif
}

#if defined(_WIN32)

// Reads exactly n bytes at offset; false when the file holds fewer.
bool read_at(FILE *f, void *into, size_t n, uint64_t offset) {
    if (_fseeki64(f, static_cast<__int64>(offset), SEEK_SET) != 0) return false;
    return std::fread(into, 1, n, f) == n;
}

// Built byte by byte, so neither alignment nor the host's byte order matters: 4D 5A gives 0x5A4D.
uint16_t u16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The upper half is widened before the shift; as a promoted int, a value such as 0x8000 would
// overflow when shifted by 16.
uint32_t u32(const unsigned char *p) { return u16(p) | static_cast<uint32_t>(u16(p + 2)) << 16; }

// The data directories of a PE optional header, in their order.
const char *const kDirectories[] = {
    "export",         "import",       "resource",       "exception", "certificate", "base relocation",
    "debug",          "architecture", "global pointer", "TLS",       "load config", "bound import",
    "import address", "delay import", "CLR runtime",    "reserved"};

// The PE checks on an open regular file of size bytes: the headers, the
// section table, every section's raw data and the data directories lie
// inside the file. Windows' loader maps a file cut inside a section that
// it reads late (as .reloc) without a word, and refuses other cuts as
// "Bad EXE format", which says nothing of the cut.
bool pe_check(FILE *f, uint64_t size, std::string *error) {
    const std::string has = "the file has " + std::to_string(size) + " bytes";
    // For parts that run past the end of the file: end is the byte the part would need, shown
    // beside the size the file really has.
    auto cut = [&](const std::string &what, uint64_t end) {
        return fail(error, "the file is cut short: " + what + " end at byte " + std::to_string(end) + ", but " + has);
    };
    unsigned char dos[64] = {};
    if (size == 0) return fail(error, "the file is empty");
    // Only two bytes are read at first, so that a tiny file of another kind is called no DLL,
    // while one of 2 to 63 bytes that starts with MZ is reported as cut.
    if (size < 2 || !read_at(f, dos, 2, 0) || dos[0] != 'M' || dos[1] != 'Z')
        return fail(error, "not a Windows DLL (it does not start with MZ)");
    if (size < sizeof dos || !read_at(f, dos, sizeof dos, 0)) return cut("its DOS header would", sizeof dos);
    // Kept in 64 bits, as are the offsets derived from it: the field can hold up to 0xFFFFFFFF,
    // and adding 24 in 32 bits could wrap to a small number that passes the size check.
    const uint64_t pe = u32(dos + 0x3c);
    unsigned char head[24] = {}; // the signature and the file header
    if (pe + sizeof head > size || !read_at(f, head, sizeof head, pe)) return cut("its PE header would", pe + 24);
    if (std::memcmp(head, "PE\0\0", 4) != 0)
        return fail(error, "not a Windows DLL (no PE signature at byte " + std::to_string(pe) + ")");
    const uint16_t machine = u16(head + 4), sections = u16(head + 6), optional_size = u16(head + 20),
                   characteristics = u16(head + 22);
    const uint16_t own_machine = sizeof(void *) == 8 ? 0x8664 : 0x014c;
    if (machine != own_machine)
        return fail(error, std::string("a DLL for ") +
                               (machine == 0x8664   ? "64-bit x86 code"
                                : machine == 0x014c ? "32-bit x86 code"
                                : machine == 0xaa64 ? "64-bit ARM code"
                                                    : "another kind of processor") +
                               "; this host loads " + (own_machine == 0x8664 ? "64" : "32") + "-bit x86 modules");
    // 0x2000 is the file header flag that marks a DLL; a plain program has the same signatures
    // without it.
    if (!(characteristics & 0x2000)) return fail(error, "a Windows program, not a DLL");
    const uint64_t optional = pe + sizeof head, table = optional + optional_size;
    if (table > size) return cut("its optional header would", table);
    // The string serves as a byte buffer. A size of 0 reads nothing and succeeds here, and is then
    // refused by the comparison with dir_at before any byte of it is looked at.
    std::string opt(optional_size, '\0');
    if (!read_at(f, opt.data(), opt.size(), optional)) return fail(error, "the file cannot be read");
    const auto *o = reinterpret_cast<const unsigned char *>(opt.data());
    const bool plus = optional_size >= 2 && u16(o) == 0x20b;
    // The directories start at byte 112 in the 64-bit layout and at 96 in the 32-bit one.
    // Requiring optional_size to reach dir_at also covers the fixed fields read below, at 56, 60
    // and dir_at - 4.
    const size_t dir_at = plus ? 112 : 96;
    if (optional_size < dir_at || u16(o) != (own_machine == 0x8664 ? 0x20b : 0x10b))
        return fail(error, "the DLL's optional header is not one of this kind of code");
    const uint64_t image_size = u32(o + 56), headers_size = u32(o + 60);
    const uint64_t table_end = table + uint64_t{sections} * 40;
    if (table_end > size) return cut("its section table would", table_end);
    if (headers_size > size) return cut("its headers would", headers_size);
    std::string rows(size_t{sections} * 40, '\0');
    if (!read_at(f, rows.data(), rows.size(), table)) return fail(error, "the file cannot be read");
    for (unsigned i = 0; i < sections; ++i) {
        const auto *row = reinterpret_cast<const unsigned char *>(rows.data()) + size_t{i} * 40;
        // A name of eight characters has no terminator in the file, so exactly 8 bytes are copied
        // and then trimmed at the first zero: .text keeps 5.
        std::string name(reinterpret_cast<const char *>(row), 8);
        name.resize(std::strlen(name.c_str()));
        const uint64_t raw_size = u32(row + 16), raw_at = u32(row + 20);
        // A section without raw data, such as one of zeroed variables, takes nothing from the
        // file, so its offset is ignored. Otherwise, data at 1024 of 512 bytes ends at 1536, and a
        // file of 1500 bytes is cut.
        if (raw_size > 0 && raw_at + raw_size > size)
            return cut("its section " + printable(name) + " (section " + std::to_string(i) + ") would",
                       raw_at + raw_size);
    }
    // The count the header claims is limited to the entries that fit in it, which keeps the reads
    // inside opt: a 64-bit header of 240 bytes has room for (240 - 112) / 8 = 16.
    const uint64_t directories = std::min<uint64_t>(u32(o + dir_at - 4), (optional_size - dir_at) / 8);
    for (uint64_t i = 0; i < directories && i < std::size(kDirectories); ++i) {
        const uint64_t at = u32(o + dir_at + i * 8), length = u32(o + dir_at + i * 8 + 4);
        if (length == 0) continue;
        const std::string what = std::string("its ") + kDirectories[i] + " directory would";
        if (i == 4) { // the certificate table is found by its place in the file
            // The other directories are given by their address in the loaded image, which can be
            // larger than the file, so they are held against image_size instead.
            if (at + length > size) return cut(what, at + length);
        } else if (at + length > image_size) {
            return fail(error, std::string("the DLL's ") + kDirectories[i] + " directory ends at " +
                                   std::to_string(at + length) + ", past the end of its image (" +
                                   std::to_string(image_size) + " bytes)");
        }
    }
    return true;
}

#else

// Reads exactly n bytes at offset; false when the file holds fewer.
bool read_at(int fd, void *into, size_t n, uint64_t offset) {
    auto *p = static_cast<char *>(into);
    while (n > 0) {
        // pread may return fewer bytes than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated; 0 means the end of the file and counts as failure.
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
    // The class is settled before the full header is read, because ElfW picks the structures of
    // the host's own width and would misread a file of the other one.
    const unsigned char own_class = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (ident[EI_CLASS] != own_class)
        return fail(error, std::string("an ELF file for ") +
                               (ident[EI_CLASS] == ELFCLASS32 ? "32"
                                : ident[EI_CLASS] == ELFCLASS64 ? "64"
                                                                : "unknown") +
                               "-bit code; this host loads " + (own_class == ELFCLASS64 ? "64" : "32") +
                               "-bit modules");
    ElfW(Ehdr) header{};
    if (size < sizeof header || !read_at(fd, &header, sizeof header, 0))
        return fail(error,
                    "the file is cut short: " + has + ", fewer than its ELF header's " + std::to_string(sizeof header));
    if (header.e_phnum == 0) return fail(error, "the ELF file has no program headers: it is no shared library");
    // The loop below steps by the size of the host's structure, so entries of another size would
    // be read at the wrong places.
    if (header.e_phentsize != sizeof(ElfW(Phdr)))
        return fail(error, "the ELF file's program headers are " + std::to_string(header.e_phentsize) +
                               " bytes each, not " + std::to_string(sizeof(ElfW(Phdr))));
    const uint64_t table_end =
        static_cast<uint64_t>(header.e_phoff) + static_cast<uint64_t>(header.e_phnum) * sizeof(ElfW(Phdr));
    // e_phoff is tested by itself because a huge value could make table_end wrap to a small one.
    // With 9 headers of 56 bytes at offset 64, the table ends at 568.
    if (header.e_phoff > size || table_end > size)
        return fail(error, "the file is cut short: its program headers end at byte " + std::to_string(table_end) +
                               ", but " + has);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) ph{};
        if (!read_at(fd, &ph, sizeof ph, header.e_phoff + uint64_t{i} * sizeof ph))
            return fail(error, "the file cannot be read");
        // Other kinds of program header are passed over, their extents unchecked.
        if (ph.p_type != PT_LOAD && ph.p_type != PT_DYNAMIC) continue;
        // The size in the file is used, not the size in memory: a segment may be larger once
        // loaded, with the rest filled with zeros.
        const uint64_t from = ph.p_offset, length = ph.p_filesz;
        // Written as a subtraction so that no sum can wrap; the first test keeps size - from from
        // going below zero. In a file of 1000 bytes, a segment at 900 has room for 100, so one of
        // 200 is cut.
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
    // The kind is found before opening, so that a folder gets its own message and not the error
    // that opening it would give.
    if (::_wstat64(wide_path(path).c_str(), &st) != 0)
        return fail(error, errno == ENOENT ? std::string("no such file") : std::strerror(errno));
    if ((st.st_mode & _S_IFMT) == _S_IFDIR) return fail(error, "it is a folder, not a module file");
    if ((st.st_mode & _S_IFMT) != _S_IFREG) return fail(error, "it is not a regular file");
    FILE *f = ::_wfopen(wide_path(path).c_str(), L"rb");
    if (!f) return fail(error, std::strerror(errno));
    const bool ok = pe_check(f, static_cast<uint64_t>(st.st_size), error);
    std::fclose(f);
    return ok;
#else
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO, which is
    // then refused as not regular. O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(error, errno == ENOENT ? std::string("no such file") : std::strerror(errno));
    struct stat st {};
    // Asked of the open descriptor, not the path, so kind and size belong to the very file that
    // elf_check reads. From here each outcome only sets ok, so that the one close below is always
    // reached.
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
    // The first call only counts the UTF-16 units, the second writes them. As the length is
    // passed, no terminator is counted. An empty path gives 0 and so an empty result.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, w.data(), n);
    return w;
}
#endif

} // namespace zhost::detail

namespace zhost {

std::string module_file_path(const std::string &given) {
    // mod.so becomes ./mod.so, which module_file_check accepts as having a folder. An empty path
    // stays empty, so that the check still reports that no file was named; "./" would be taken for
    // a folder.
    return given.empty() || detail::has_folder_part(given) ? given : "./" + given;
}

} // namespace zhost
