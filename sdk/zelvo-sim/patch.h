// patch.h: patches and their files (.zpatch).
//
// A patch is named boxes, each of a class with its saved state and its
// rectangle in the patch's view, and cords from box outlets to box inlets.
// Its file is a JSON document with a format version:
//
//   {
//     "zpatch": 1,
//     "boxes": [
//       {"name":"go","class":"message","rect":[20.0,20.0,60.0,22.0],"state":{"text":["hello",1]}},
//       {"name":"sw","class":"switch","rect":[20.0,60.0,78.0,48.0],"state":{"int":0,"outputs":4}},
//       {"name":"old","class":"switch","args":[10,20,39,32,5]}
//     ],
//     "cords": [
//       {"from":"go","outlet":0,"to":"sw","inlet":1}
//     ]
//   }
//
// "state" is the box's saved state without patching_rect, which is "rect".
// "args", instead of "state" and "rect", are legacy box arguments: the box
// opens through its class's stdargs, and is saved with its state like any
// other. Cords of one outlet deliver in the order they are listed.
//
// Writing is deterministic: one line per box and per cord, members in the
// order above, the state in the class's order, numbers in their shortest
// round-trip form. Reading a file that was written so and writing it again
// gives the same bytes.
//
// A file is outside input. Reading refuses, with the JSON path of the
// offending value: unknown keys, missing ones, wrong types, numbers out of
// range, unknown classes and attributes, duplicate names, keys and cords,
// cords to boxes the patch does not hold, and a newer format version (named).
// Building refuses cords to outlets or inlets the boxes do not have, and
// legacy arguments that give a rectangle "rect" could not hold. Either way
// nothing is left half-built. Capturing refuses such a rectangle too, and
// the names and text that scripts allow but a file cannot hold (a name with
// a blank, text that is not UTF-8), so that no file is written that reading
// would refuse or read otherwise.
#ifndef ZELVO_SIM_PATCH_H
#define ZELVO_SIM_PATCH_H

#include "zelvo_host.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

constexpr int64_t kPatchVersion = 1;         // the format this program reads and writes
constexpr size_t kMaxPatchBytes = 16u << 20; // larger files are refused unread
constexpr int kMaxPatchNesting = 16;         // arrays and objects inside one another
// The numbers and strings (and arrays) inside the boxes' states, rectangles
// and arguments of one file, counted as they are read, so that what a file
// may make zelvo-sim hold stays bounded: room for a patch as large as 16 MiB
// allows, of boxes that hold what boxes hold.
constexpr size_t kMaxPatchValues = size_t{1} << 21;

struct PatchBox {
    std::string name;
    std::string cls;
    bool legacy = false;            // opened from args, not state
    std::vector<zhost::Value> args; // the legacy box arguments
    bool has_rect = false;
    t_rect rect{0, 0, 0, 0};
    zhost::Dict state; // without patching_rect
};

struct PatchCord {
    std::string from;
    int64_t outlet = 0;
    std::string to;
    int64_t inlet = 0;
};

struct Patch {
    std::vector<PatchBox> boxes;
    std::vector<PatchCord> cords;
};

// A refused file: what() is "PATH: reason", PATH as in $.boxes[2].state.int.
struct PatchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a patch file's text; classes and attributes are checked against the
// host's registry (the module must be loaded). Throws PatchError.
Patch read_patch(zhost::Host &host, std::string_view text);
std::string write_patch(const Patch &patch);
// The file text of the patch, read back as opening reads a file: throws
// PatchError, naming what opening would refuse (more than kMaxPatchBytes,
// or kMaxPatchValues), so that no file is written that would not open.
std::string write_patch_that_opens(zhost::Host &host, const Patch &patch);
// Reads the file at path (at most kMaxPatchBytes) and then its patch.
Patch read_patch_file(zhost::Host &host, const std::string &path);

// A box of a built patch, in the patch's order.
struct BuiltBox {
    std::string name;
    std::string cls;
    zhost::Box box;
};
// Creates the patch's boxes and cords in the host (taking the boxes' saved
// state, which may be large, from the patch given). On failure every box it
// made is freed before the PatchError.
std::vector<BuiltBox> build_patch(zhost::Host &host, Patch patch);
// The patch that these live boxes make, with the cords among them (cords to
// sinks or to other boxes are not part of it).
Patch capture_patch(zhost::Host &host, const std::vector<BuiltBox> &boxes);

// The box's rectangle in its view, from its patching_rect; none when it has
// no such attribute of 4 numbers.
std::optional<t_rect> rect_of(zhost::Host &host, zhost::Box box);
// Whether a name can name a box in a patch: printable UTF-8 (as printable()
// leaves it), no blanks, quotes, '#' or '\\', not a number, at most 64 bytes.
bool patch_name_ok(const std::string &name);

// Whether a file name is a patch's: it ends in .zpatch.
bool is_patch_file(const std::string &name);

} // namespace sim

#endif
