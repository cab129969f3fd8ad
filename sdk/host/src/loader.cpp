// loader.cpp: the one file that knows how the platform loads a library.
#include "loader.h"
#include "host_state.h"
#include "module_file.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(ZELVO_WEB)
#include <cstring>
#include <vector>
#else
#include <dlfcn.h>
#endif

namespace zhost::detail {

#if defined(_WIN32)

// Returns null on failure, with the reason in *error, so error must not be null. The system text
// loses its trailing line breaks and spaces; if there is none, code 126 gives "error 126". The
// search for "%1" resumes after the inserted path, so a path that itself contains "%1" cannot make
// the loop run forever.
void *lib_open(const std::string &path, std::string *error) {
    if (!module_file_check(path, error)) return nullptr;
    HMODULE h = LoadLibraryW(wide_path(path).c_str());
    if (h) return reinterpret_cast<void *>(h);
    // Read at once, since later system calls may overwrite it.
    const DWORD code = GetLastError();
    char buf[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                             sizeof buf, nullptr);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ')) buf[--n] = '\0';
    *error = n ? std::string(buf) : "error " + std::to_string(code);
    // The text is formatted without inserts; the one insert is the file.
    for (size_t at = error->find("%1"); at != std::string::npos; at = error->find("%1", at + path.size()))
        error->replace(at, 2, path);
    return nullptr;
}

void *lib_symbol(void *lib, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(lib), name));
}

void lib_close(void *lib) { FreeLibrary(reinterpret_cast<HMODULE>(lib)); }

#elif defined(ZELVO_WEB)

// The browser loads no libraries: a module is linked into the program, and
// link_module names it. "Loading" finds it by that name.
struct LinkedModule {
    std::string name;
    zelvo_ext_main ext_main;
};
// The list is built on first use, so link_module can also run from another file's static
// initializer.
static std::vector<LinkedModule> &linked_modules() {
    static std::vector<LinkedModule> modules;
    return modules;
}

void *lib_open(const std::string &path, std::string *error) {
    // The whole string must match, and the first entry wins if a name was linked twice.
    for (LinkedModule &m : linked_modules())
        if (m.name == path) return &m;
    *error = "no module of that name is linked into this program";
    return nullptr;
}

// Answers for ext_main alone; any other name gives null, like a missing export.
void *lib_symbol(void *lib, const char *name) {
    if (std::strcmp(name, "ext_main") != 0) return nullptr;
    return reinterpret_cast<void *>(static_cast<LinkedModule *>(lib)->ext_main);
}

// Nothing is unloaded: the entry stays listed and can be opened again.
void lib_close(void *) {}

#else

void *lib_open(const std::string &path, std::string *error) {
    if (!module_file_check(path, error)) return nullptr;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps one module's symbols, ext_main among them, from resolving another's.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror clears the message as it returns it, so it is called once and kept.
        const char *why = dlerror();
        *error = why ? why : "unknown error";
    }
    return h;
}

void *lib_symbol(void *lib, const char *name) { return dlsym(lib, name); }

void lib_close(void *lib) { dlclose(lib); }

#endif

} // namespace zhost::detail

#if defined(ZELVO_WEB)
void zhost::link_module(const std::string &name, zelvo_ext_main ext_main) {
    detail::linked_modules().push_back({name, ext_main});
}
#endif
