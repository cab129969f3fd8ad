// zelvo-replay: renders a recorded drawing through the host's Cairo canvas.
//
//   zelvo-replay DRAWING SCALE OUT
//
// DRAWING is a paint's drawing record as drawing_to_text writes it; OUT
// receives the pixels: a line "WIDTH HEIGHT", then WIDTH x HEIGHT premultiplied
// ARGB32 values, little-endian, row-major. The Windows build of the host
// records drawing but cannot render; its tests run this native program to
// see the pixels their module drew.
#include "zelvo_host.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: zelvo-replay DRAWING SCALE OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "zelvo-replay: cannot read %s\n", argv[1]);
        return 2;
    }
    char *end = nullptr;
    const double scale = std::strtod(argv[2], &end);
    if (!end || *end) {
        std::fprintf(stderr, "zelvo-replay: scale \"%s\" is no number\n", argv[2]);
        return 2;
    }
    const auto drawing = zhost::drawing_from_text(text.str());
    if (!drawing) {
        std::fprintf(stderr, "zelvo-replay: %s: %s\n", argv[1], drawing.status.reason.c_str());
        return 1;
    }
    const auto picture = zhost::replay(*drawing, scale);
    if (!picture) {
        std::fprintf(stderr, "zelvo-replay: %s\n", picture.status.reason.c_str());
        return 1;
    }
    // Written aside and then renamed, so that OUT appears whole or not at all:
    // a caller under Wine cannot wait for a native process to end, only for
    // its file.
    const std::string part = std::string(argv[3]) + ".part";
    {
        std::ofstream out(part, std::ios::binary);
        out << picture->width << ' ' << picture->height << '\n';
        for (uint32_t p : picture->argb) {
            const char bytes[4] = {static_cast<char>(p), static_cast<char>(p >> 8), static_cast<char>(p >> 16),
                                   static_cast<char>(p >> 24)};
            out.write(bytes, 4);
        }
        if (!out) return 1;
    }
    return std::rename(part.c_str(), argv[3]) == 0 ? 0 : 1;
}
