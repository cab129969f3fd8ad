// rendered.h: the pixels of a paint, on every build of the host.
//
// The native host renders with Cairo. The Windows build records the drawing
// but cannot render it, so there the drawing goes to the native host's
// zelvo-replay (DORVEX2_REPLAY_TOOL), which Wine runs as the native program
// it is, and the pixels come back: the pixel tests see what the DLL drew.
#ifndef DORVEX2_TESTS_RENDERED_H
#define DORVEX2_TESTS_RENDERED_H

#include "zelvo_host.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace rtest {

inline zhost::Picture rendered(const zhost::Result<zhost::Picture> &painted) {
    zhost::Picture pic = painted.value;
    if (pic.rendered || pic.drawing.ops.empty()) return pic;
#if defined(_WIN32) && defined(DORVEX2_REPLAY_TOOL) && defined(DORVEX2_REPLAY_DIR)
    // Paths as the native program sees them; the test opens them through
    // the drive that maps them.
    static int n = 0;
    const std::string stem = std::string(DORVEX2_REPLAY_DIR) + "/drawing-" + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string(++n);
    const std::string in = stem + ".zdraw", out = stem + ".argb";
    {
        std::ofstream f(DORVEX2_RUN_DRIVE + in, std::ios::binary);
        f << zhost::drawing_to_text(pic.drawing);
    }
    std::string command = std::string("\"") + DORVEX2_REPLAY_TOOL + "\" \"" + in + "\" " +
                          zhost::number_text(pic.scale) + " \"" + out + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        pic.why_not = "cannot start " + std::string(DORVEX2_REPLAY_TOOL);
        return pic;
    }
    // Wine does not follow a native process to its end: the program writes
    // its file aside and renames it when done, and the file is waited for.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const std::string seen = DORVEX2_RUN_DRIVE + out;
    for (int waited = 0; waited < 3000 && GetFileAttributesA(seen.c_str()) == INVALID_FILE_ATTRIBUTES; ++waited)
        Sleep(10);
    std::ifstream r(seen, std::ios::binary);
    int w = 0, h = 0;
    r >> w >> h;
    r.get();
    if (r && w > 0 && h > 0) {
        std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h));
        std::vector<unsigned char> bytes(px.size() * 4);
        r.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (r) {
            for (size_t i = 0; i < px.size(); ++i)
                px[i] = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 | uint32_t{bytes[4 * i + 2]} << 16 |
                        uint32_t{bytes[4 * i + 3]} << 24;
            pic.rendered = true;
            pic.why_not.clear();
            pic.width = w;
            pic.height = h;
            pic.argb = std::move(px);
        }
    }
    if (!pic.rendered) pic.why_not = "zelvo-replay gave no pixels for " + in;
    r.close();
    std::remove((DORVEX2_RUN_DRIVE + in).c_str());
    std::remove((DORVEX2_RUN_DRIVE + out).c_str());
#endif
    return pic;
}

} // namespace rtest

#endif
