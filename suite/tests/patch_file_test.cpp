// Patch files: the round trip byte for byte, the legacy-argument box, and
// the files that are refused, each with the JSON path of what is wrong and
// with nothing left built.
#include "fixture.h"
#include "patch.h"
#include "saved_state.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using dtest::Dorvex2Test;
using dtest::host;

// What zelvo-sim writes for a patch: the form every canonical file has
// (boxes in order; cords by box, then by outlet, then in delivery order).
const char *const kCanonical = R"({
  "zpatch": 1,
  "boxes": [
    {"name":"go","class":"message","rect":[10.0,10.0,60.0,22.0],"state":{"text":["hello",1,2.5]}},
    {"name":"sw","class":"dorvex2","rect":[10.0,50.0,78.0,48.0],"state":{"int":1,"outputs":3,"bgcolor":[0.2,0.2,0.2,1.0],"color":[0.95,0.95,0.95,1.0],"switchcolor":[0.35,0.65,0.95,1.0]}},
    {"name":"out","class":"print","rect":[10.0,120.0,60.0,22.0],"state":{}}
  ],
  "cords": [
    {"from":"go","outlet":0,"to":"sw","inlet":1},
    {"from":"go","outlet":0,"to":"sw","inlet":0},
    {"from":"sw","outlet":1,"to":"sw","inlet":0},
    {"from":"sw","outlet":2,"to":"out","inlet":0}
  ]
}
)";

std::string round_trip(const std::string &text) {
    const std::vector<sim::BuiltBox> built = sim::build_patch(host(), sim::read_patch(host(), text));
    const std::string written = sim::write_patch(sim::capture_patch(host(), built));
    for (const sim::BuiltBox &b : built) host().box_free(b.box);
    return written;
}

TEST_F(Dorvex2Test, OpeningAndSavingAPatchGivesTheSameBytes) {
    EXPECT_EQ(round_trip(kCanonical), kCanonical);
    const char *const empty = "{\n  \"zpatch\": 1,\n  \"boxes\": [],\n  \"cords\": []\n}\n";
    EXPECT_EQ(round_trip(empty), empty);
}

// A file written by hand (integers for coordinates, attributes left out or
// in another order, no cords) opens, saves in the canonical form, and that
// form then comes back unchanged.
TEST_F(Dorvex2Test, AHandWrittenPatchSavesCanonicallyAndThenStaysSo) {
    const std::string hand = R"({"boxes": [{"class": "dorvex2", "name": "sw",
        "state": {"outputs": 4, "int": 2}, "rect": [0, 0, 60, 40]}], "zpatch": 1})";
    const std::string once = round_trip(hand);
    EXPECT_EQ(once, "{\n  \"zpatch\": 1,\n  \"boxes\": [\n"
                    "    {\"name\":\"sw\",\"class\":\"dorvex2\",\"rect\":[0.0,0.0,60.0,40.0],\"state\":{\"int\":2,"
                    "\"outputs\":4,\"bgcolor\":[0.2,0.2,0.2,1.0],\"color\":[0.95,0.95,0.95,1.0],"
                    "\"switchcolor\":[0.35,0.65,0.95,1.0]}}\n  ],\n  \"cords\": []\n}\n");
    EXPECT_EQ(round_trip(once), once);
}

// Cords of one outlet keep their order through the file: it is the order
// they deliver in.
TEST_F(Dorvex2Test, APatchKeepsTheOrderOfEachOutletsCords) {
    const std::vector<sim::BuiltBox> built = sim::build_patch(host(), sim::read_patch(host(), kCanonical));
    const zhost::Box go = built[0].box, sw = built[1].box, out = built[2].box;
    const std::vector<zhost::CordEnd> ends = host().cords_from(go, 0);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].box, sw);
    EXPECT_EQ(ends[0].inlet, 1);
    EXPECT_EQ(ends[1].inlet, 0);
    // The data goes first, by outlet 1; then "hello" selects nothing.
    EXPECT_TRUE(host().send_bang(go, 0));
    EXPECT_TRUE(host().sink_received(host().box_sink(out)).empty());
    EXPECT_EQ(dtest::position(sw), 1);
}

// Legacy box arguments are x, y, width, height and the position; the box
// opens through the class's stdargs and saves as any other box does.
TEST_F(Dorvex2Test, ALegacyArgumentBoxOpensThroughStdargs) {
    const std::vector<sim::BuiltBox> built = sim::build_patch(
        host(),
        sim::read_patch(
            host(), R"({"zpatch": 1, "boxes": [{"name": "old", "class": "dorvex2", "args": [10, 20, 39, 32, 1]}]})"));
    ASSERT_EQ(built.size(), 1u);
    const zhost::Box old = built[0].box;
    EXPECT_EQ(*host().attr_get(old, "patching_rect"),
              (std::vector<zhost::Value>{zhost::atom_float(10), zhost::atom_float(20), zhost::atom_float(39),
                                         zhost::atom_float(32)}));
    EXPECT_EQ(dtest::position(old), 1);
    EXPECT_EQ(dtest::outputs(old), 2);
    const sim::Patch saved = sim::capture_patch(host(), built);
    ASSERT_EQ(saved.boxes.size(), 1u);
    EXPECT_FALSE(saved.boxes[0].legacy);
    EXPECT_EQ(saved.boxes[0].rect.x, 10.0);
    EXPECT_EQ(saved.boxes[0].rect.height, 32.0);
    EXPECT_EQ(*saved.boxes[0].state.get("int"), (std::vector<zhost::Value>{zhost::atom_long(1)}));
}

struct Refused {
    const char *what;
    std::string text;
    std::string message;
    bool whole = true; // else message is how the reason begins (the JSON reader's own words follow)
};

// n atoms of 1, separated by commas.
std::string ones(size_t n) {
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) s += i ? ",1" : "1";
    return s;
}

std::string nested(int depth) {
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// A box and a cord around what a case puts in.
std::string with_box(const std::string &box) { return R"({"zpatch": 1, "boxes": [)" + box + "]}"; }
std::string with_cord(const std::string &cord) {
    return R"({"zpatch": 1, "boxes": [{"name": "sw", "class": "dorvex2", "state": {"outputs": 2}},
        {"name": "p", "class": "print"}], "cords": [{"from": "sw", "outlet": 1, "to": "p", "inlet": 0},)" +
           cord + "]}";
}

// Saved numbers of either kind reach the setters as the atoms they are: the
// module reads them with atom_getlong, which truncates a float toward zero
// and saturates it, and then clamps the count and the position.
TEST_F(Dorvex2Test, SavedFloatsReachTheSettersOfIntegerAttributes) {
    const struct {
        const char *state;
        int64_t outputs, position;
    } cases[] = {
        {R"({"outputs": 3.0})", 3, 0},
        {R"({"outputs": 4, "int": 1.5})", 4, 1},
        {R"({"outputs": 3.9, "int": 2.99})", 3, 2},
        {R"({"outputs": 1e30, "int": -7.5})", 64, 0},
    };
    for (const auto &c : cases) {
        const std::vector<sim::BuiltBox> built = sim::build_patch(
            host(), sim::read_patch(host(), with_box(std::string(R"({"name": "a", "class": "dorvex2", "state": )") +
                                                     c.state + "}")));
        ASSERT_EQ(built.size(), 1u) << c.state;
        EXPECT_EQ(dtest::outputs(built[0].box), c.outputs) << c.state;
        EXPECT_EQ(dtest::position(built[0].box), c.position) << c.state;
        host().box_free(built[0].box);
    }
}

// The host's reader, zelvo-sim's box NAME {JSON} and a patch file's state
// read a value of saved state by one codec: each takes the same atoms, and
// refuses the same value for the same reason, after its own name for the place.
TEST_F(Dorvex2Test, EveryReaderOfSavedStateTakesAValueAlike) {
    const std::string range = " lies outside the 64-bit integer range (-9223372036854775808 to 9223372036854775807)";
    const struct {
        const char *value;
        const char *index; // of the refused element, "" for the value itself
        std::string why;   // "" when taken
    } cases[] = {
        {R"([1, -2.5, "x", 9223372036854775807])", "", ""},
        {"18446744073709551615", "", "\"18446744073709551615\"" + range},
        {"[1, 184467440737095516150]", "[1]", "\"184467440737095516150\"" + range},
        {"[0, 1e999]", "[1]", "\"1e999\" lies outside the range of a 64-bit float"},
        {"true", "", "must be a number, a string or an array of them, not a boolean"},
        {R"(["a", null])", "[1]", "must be a number or a string, not null"},
        {R"("a\u0000b")", "", "a string holds a NUL character"},
    };
    for (const auto &c : cases) {
        const std::string state = std::string(R"({"text": )") + c.value + "}";
        std::string host_why;
        std::optional<zhost::Dict> by_host = zhost::saved_state_from_json(state, &host_why);
        std::string script_why;
        std::optional<zhost::Dict> by_script;
        try {
            by_script = sim::saved_state_from_json(state);
        } catch (const sim::ScriptError &e) {
            script_why = e.what();
        }
        std::string patch_why;
        std::optional<zhost::Dict> by_patch;
        try {
            by_patch = sim::read_patch(host(), with_box(R"({"name": "m", "class": "message", "state": )" + state + "}"))
                           .boxes.at(0)
                           .state;
        } catch (const sim::PatchError &e) {
            patch_why = e.what();
        }
        if (c.why.empty()) {
            const std::vector<zhost::Value> want = {zhost::atom_long(1), zhost::atom_float(-2.5), zhost::atom_sym("x"),
                                                    zhost::atom_long(INT64_MAX)};
            for (const std::optional<zhost::Dict> *d : {&by_host, &by_script, &by_patch}) {
                ASSERT_TRUE(d->has_value()) << c.value << ": " << host_why << script_why << patch_why;
                EXPECT_EQ(*(*d)->get("text"), want) << c.value;
            }
            continue;
        }
        EXPECT_FALSE(by_host || by_script || by_patch) << c.value;
        EXPECT_EQ(host_why, "\"text\"" + std::string(c.index) + ": " + c.why);
        EXPECT_EQ(script_why, "cannot read the saved state: \"text\"" + std::string(c.index) + ": " + c.why);
        EXPECT_EQ(patch_why, "$.boxes[0].state.text" + std::string(c.index) + ": " + c.why);
    }
}

// Each case is refused with the JSON path of what is wrong, and nothing is
// left built: not the boxes made before a fault found only once they exist.
void expect_refused(const std::vector<Refused> &cases) {
    for (const Refused &c : cases) {
        std::string got = "(not refused)";
        try {
            sim::build_patch(host(), sim::read_patch(host(), c.text));
        } catch (const sim::PatchError &e) {
            got = e.what();
        }
        if (c.whole) EXPECT_EQ(got, c.message) << c.what;
        else EXPECT_EQ(got.substr(0, c.message.size()), c.message) << c.what << ": " << got;
        EXPECT_EQ(got.find_first_of("\x01\x1b"), std::string::npos) << c.what << ": raw control character";
        EXPECT_TRUE(host().boxes().empty()) << c.what << ": boxes left behind";
    }
}

// Refused in the file as a whole: its version, keys, nesting and encoding.
TEST_F(Dorvex2Test, BadPatchFilesAreRefusedInTheFileAsAWhole) {
    expect_refused({
        {"newer version", R"({"zpatch": 2, "boxes": [], "spline": 1})",
         "$.zpatch: format version 2 is newer than this zelvo-sim reads (1)"},
        {"no version", R"({"boxes": []})", "$: missing \"zpatch\""},
        {"version as text", R"({"zpatch": "1", "boxes": []})", "$.zpatch: must be an integer, not a string (\"1\")"},
        {"unknown key at the top", R"({"zpatch": 1, "boxes": [], "colour": 1})", "$.colour: unknown key"},
        {"the same key twice", R"({"zpatch": 1, "zpatch": 1, "boxes": []})",
         "$: the key \"zpatch\" appears twice in one object"},
        // Beyond 16 deep, even in what is skipped before the version.
        {"deep nesting", R"({"junk": )" + nested(100000) + R"(, "zpatch": 1})",
         "$: arrays and objects nested more than 16 deep"},
        {"not an object", "[1, 2]", "$: must be an object, not an array ([1,2])"},
        {"boxes as an object", R"({"zpatch": 1, "boxes": {"a": )", "$.boxes: must be an array, not an object"},
        {"no boxes", R"({"zpatch": 1, "cords": []})", "$: missing \"boxes\""},
        // Text that is not UTF-8, and bytes that are no text.
        {"UTF-16", std::string("\xff\xfe{\0\"\0z\0", 8),
         "$: the file is UTF-16 text (it begins with a UTF-16 byte order mark), not a patch: patch files are UTF-8 "
         "JSON"},
        {"UTF-16 without a mark", std::string("{\0\"\0z\0", 6),
         "$: the file is UTF-16 text, by the look of it (every other byte is NUL), not a patch: patch files are UTF-8 "
         "JSON"},
        {"binary", std::string("{\"zpatch\": 1,\0\x01", 15),
         "$: the file holds binary data (a NUL byte at byte 14), not a patch: patch files are UTF-8 JSON"},
        // Where the reader stopped, and the control character shown escaped.
        {"not JSON", "{\"zpatch\": 1,\n \x01}", "$: parse error at line 2, column 2: ", false},
        {"empty", "", "$: parse error at line 1, column 1: ", false},
    });
}

// Refused in a box: its keys, name, class, legacy arguments and rectangle.
TEST_F(Dorvex2Test, BadPatchFilesAreRefusedInABox) {
    expect_refused({
        {"unknown key in a box", with_box(R"({"name": "a", "class": "print", "colour": 1})"),
         "$.boxes[0].colour: unknown key"},
        {"unknown class", with_box(R"({"name": "a", "class": "dorvx2"})"),
         "$.boxes[0].class: no box class \"dorvx2\" (there are dorvex2, message, print)"},
        {"missing class", with_box(R"({"name": "a"})"), "$.boxes[0]: missing \"class\""},
        {"name that is a number", with_box(R"({"name": "12", "class": "print"})"),
         "$.boxes[0].name: \"12\" cannot name a box"},
        {"name with a blank", with_box(R"({"name": "a b", "class": "print"})"),
         "$.boxes[0].name: \"a b\" cannot name a box"},
        {"name with a control character", with_box(R"({"name": "a\u001b[2J", "class": "print"})"),
         "$.boxes[0].name: \"a\\u001b[2J\" cannot name a box"},
        {"name with a C1 control", with_box(R"({"name": "a\u009b2J", "class": "print"})"),
         "$.boxes[0].name: \"a\\u009b2J\" cannot name a box"},
        {"two boxes of one name", with_box(R"({"name": "a", "class": "print"}, {"name": "a", "class": "print"})"),
         "$.boxes[1].name: a box named \"a\" is already at $.boxes[0]"},
        {"state and args", with_box(R"({"name": "a", "class": "dorvex2", "state": {}, "args": [1]})"),
         "$.boxes[0]: a box has \"state\" or legacy \"args\", not both"},
        {"args as text", with_box(R"({"name": "a", "class": "dorvex2", "args": "1 2"})"),
         "$.boxes[0].args: must be an array, not a string (\"1 2\")"},
        {"a box as an array", with_box("[" + ones(10) + "]"), "$.boxes[0]: must be an object, not an array"},
        {"legacy args giving a rectangle beyond what rect holds",
         with_box(R"({"name": "a", "class": "dorvex2", "args": [0, 0, 5e6, 10, 1]})"),
         "$.boxes[0].args: they give the rectangle 0. 0. 5e+06 10. (width: is beyond +-1000000)"},
        {"legacy args giving a negative size", with_box(R"({"name": "a", "class": "dorvex2", "args": [0, 0, 10, -3]})"),
         "$.boxes[0].args: they give the rectangle 0. 0. 10. -3. (height: a size cannot be negative)"},
        {"legacy args of a class without stdargs", with_box(R"({"name": "a", "class": "print", "args": [1]})"),
         "$.boxes[0].args: print has no stdargs to read legacy arguments"},
        // Legacy arguments make saved state, held to the same rules.
        {"legacy args with symbols for the rectangle",
         with_box(R"({"name": "a", "class": "dorvex2", "args": ["a", "b", "c", "d", 1]})"),
         "$.boxes[0].args: patching_rect takes 4 numbers (float64), not \"a\" (as dorvex2's stdargs reads the "
         "arguments)"},
        {"infinite", with_box(R"({"name": "a", "class": "dorvex2", "rect": [0, 0, 1e999, 1]})"),
         "$.boxes[0].rect[2]: \"1e999\" lies outside the range of a 64-bit float"},
        {"huge rectangle", with_box(R"({"name": "a", "class": "dorvex2", "rect": [0, 0, 5e6, 1]})"),
         "$.boxes[0].rect[2]: is beyond +-1000000"},
        {"negative size", with_box(R"({"name": "a", "class": "dorvex2", "rect": [0, 0, 10, -1]})"),
         "$.boxes[0].rect[3]: a size cannot be negative"},
        {"short rectangle", with_box(R"({"name": "a", "class": "dorvex2", "rect": [0, 0, 10]})"),
         "$.boxes[0].rect: must hold 4 numbers (x, y, width, height), not 3"},
    });
}

// Refused in a box's state: its attributes and their values.
TEST_F(Dorvex2Test, BadPatchFilesAreRefusedInAState) {
    expect_refused({
        {"unknown attribute", with_box(R"({"name": "a", "class": "dorvex2", "state": {"colour": [1, 0, 0, 1]}})"),
         "$.boxes[0].state.colour: dorvex2 saves no attribute of that name; did you mean \"color\"?"},
        {"rectangle in the state",
         with_box(R"({"name": "a", "class": "dorvex2", "state": {"patching_rect": [0, 0, 1, 1]}})"),
         "$.boxes[0].state.patching_rect: the rectangle goes in \"rect\""},
        {"wrong type", with_box(R"({"name": "a", "class": "dorvex2", "state": {"outputs": "four"}})"),
         "$.boxes[0].state.outputs: outputs takes an integer (atom_long), not \"four\""},
        {"wrong count", with_box(R"({"name": "a", "class": "dorvex2", "state": {"color": [1, 0, 0]}})"),
         "$.boxes[0].state.color: color takes 4 numbers (float64), not 3 values"},
        // A value as the host's codec of saved state takes it, with its reason.
        {"beyond 64 bits", with_box(R"({"name": "a", "class": "dorvex2", "state": {"outputs": 18446744073709551615}})"),
         "$.boxes[0].state.outputs: \"18446744073709551615\" lies outside the 64-bit integer range "
         "(-9223372036854775808 to 9223372036854775807)"},
        {"beyond 64 unsigned bits",
         with_box(R"({"name": "a", "class": "message", "state": {"text": [1, 184467440737095516150]}})"),
         "$.boxes[0].state.text[1]: \"184467440737095516150\" lies outside the 64-bit integer range "
         "(-9223372036854775808 to 9223372036854775807)"},
        {"a boolean", with_box(R"({"name": "a", "class": "dorvex2", "state": {"outputs": true}})"),
         "$.boxes[0].state.outputs: must be a number, a string or an array of them, not a boolean"},
        {"null in a list", with_box(R"({"name": "a", "class": "message", "state": {"text": ["a", null]}})"),
         "$.boxes[0].state.text[1]: must be a number or a string, not null"},
        {"beyond a double", with_box(R"({"name": "a", "class": "message", "state": {"text": [1, -1e999]}})"),
         "$.boxes[0].state.text[1]: \"-1e999\" lies outside the range of a 64-bit float"},
        {"a NUL character", with_box(R"({"name": "a", "class": "message", "state": {"text": "a\u0000b"}})"),
         "$.boxes[0].state.text: a string holds a NUL character"},
        // Nesting is refused where a patch holds no array: in a state, an
        // attribute's value holds numbers and strings.
        {"nested arrays in a state",
         with_box(R"({"name": "a", "class": "message", "state": {"text": )" + nested(100000) + "}}"),
         "$.boxes[0].state.text[0]: an array cannot stand here"},
        {"more values than a patch holds",
         with_box(R"({"name": "m", "class": "message", "state": {"text": [)" + ones(sim::kMaxPatchValues) + "]}}"),
         "$: the boxes hold more than 2097152 values in their states, rec"
         "tangles and arguments: a patch holds at most that many"},
    });
}

// Refused in a cord: its ends, its indices, and itself given twice.
TEST_F(Dorvex2Test, BadPatchFilesAreRefusedInACord) {
    expect_refused({
        {"cord to a missing box", with_cord(R"({"from": "sw", "outlet": 0, "to": "nobody", "inlet": 0})"),
         "$.cords[1].to: no box named \"nobody\" in the patch"},
        {"cord with a negative outlet", with_cord(R"({"from": "sw", "outlet": -1, "to": "p", "inlet": 0})"),
         "$.cords[1].outlet: must not be negative, not -1"},
        {"cord without an inlet", with_cord(R"({"from": "sw", "outlet": 0, "to": "p"})"),
         "$.cords[1]: missing \"inlet\""},
        {"the same cord twice", with_cord(R"({"from": "sw", "outlet": 1, "to": "p", "inlet": 0})"),
         "$.cords[1]: the same cord as $.cords[0]"},
        // Found only once the boxes exist: the boxes made so far go again.
        {"cord to an outlet that does not exist", with_cord(R"({"from": "sw", "outlet": 2, "to": "p", "inlet": 0})"),
         "$.cords[1].outlet: sw has no outlet 2 (it has 2)"},
        {"an array in a cord", with_cord(R"({"from": "sw", "outlet": [)"),
         "$.cords[1].outlet: an array cannot stand here"},
    });
}

// A fault that stands before the text breaks off is refused where it stands,
// before the rest is read.
TEST_F(Dorvex2Test, BadPatchFilesAreRefusedWhereTheFaultStands) {
    expect_refused({
        {"unknown key before the text breaks off", R"({"zpatch": 1, "junk": [[], [], [)", "$.junk: unknown key"},
        {"unknown key before the version", R"({"junk": [], "zpatch": 1, "boxes": []})", "$.junk: unknown key"},
        {"unknown key before a newer version", R"({"junk": [], "zpatch": 2})",
         "$.zpatch: format version 2 is newer than this zelvo-sim reads (1)"},
        {"unknown key in a box before the text breaks off", R"({"zpatch": 1, "boxes": [{"name": "a", "colour": [)",
         "$.boxes[0].colour: unknown key"},
        {"unknown key in a cord before the text breaks off", R"({"zpatch": 1, "boxes": [], "cords": [{"via": )",
         "$.cords[0].via: unknown key"},
        {"unknown attribute before the text breaks off",
         R"({"zpatch": 1, "boxes": [{"name": "a", "class": "dorvex2", "state": {"k1": 0, "k2": )",
         "$.boxes[0].state.k1: dorvex2 saves no attribute of that name"},
        {"attribute no class saves, before the class", R"({"zpatch": 1, "boxes": [{"state": {"k1": 0, "k2": )",
         "$.boxes[0].state.k1: no box class saves an attribute of that name"},
        {"an object in a state before the text breaks off",
         R"({"zpatch": 1, "boxes": [{"name": "a", "class": "message", "state": {"text": [1, {"a": )",
         "$.boxes[0].state.text[1]: an object cannot stand here"},
    });
}

// A cord to an inlet a box lacks is found after some boxes are made; they
// are freed again, cords included.
TEST_F(Dorvex2Test, ARefusedCordLeavesNoBoxBehind) {
    const std::string text = R"({"zpatch": 1, "boxes": [{"name": "a", "class": "dorvex2"},
        {"name": "b", "class": "dorvex2"}, {"name": "p", "class": "print"}],
        "cords": [{"from": "a", "outlet": 0, "to": "b", "inlet": 1}, {"from": "b", "outlet": 1, "to": "p", "inlet": 1}]})";
    std::string got;
    try {
        sim::build_patch(host(), sim::read_patch(host(), text));
    } catch (const sim::PatchError &e) {
        got = e.what();
    }
    EXPECT_EQ(got, "$.cords[1].inlet: p has no inlet 1 (it has 1)");
    EXPECT_TRUE(host().boxes().empty());
}

std::vector<zhost::Value> rect_values(double x, double y, double width, double height) {
    return {zhost::atom_float(x), zhost::atom_float(y), zhost::atom_float(width), zhost::atom_float(height)};
}

// The rule a file holds a rectangle to holds for a box's patching_rect by
// every path: what breaks it is not taken, and the box keeps the rectangle
// it had (at creation, its default).
TEST_F(Dorvex2Test, ARectangleAFileCannotHoldIsTakenByNoPath) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<zhost::Value> kept = rect_values(10, 20, 39, 32), start = rect_values(0, 0, 39, 32);
    const std::vector<std::vector<zhost::Value>> bad = {rect_values(0, 0, -5, 10), rect_values(0, 0, 5e6, 10),
                                                        rect_values(-2e6, 0, 10, 10), rect_values(nan, 0, 10, 10)};
    // A cord from a message box brings an attribute message to inlet 0.
    zhost::Box sw = host().box_new("dorvex2", {}).value, m = host().box_new("message", {}).value;
    ASSERT_TRUE(sw && m);
    ASSERT_TRUE(host().connect_boxes(m, 0, sw, 0));
    for (const std::vector<zhost::Value> &r : bad) {
        SCOPED_TRACE(zhost::to_text(r));
        zhost::Dict d;
        d.set("patching_rect", r);
        const zhost::Box made = host().box_new("dorvex2", d).value;
        ASSERT_TRUE(made);
        EXPECT_EQ(*host().attr_get(made, "patching_rect"), start);
        host().box_free(made);
        ASSERT_TRUE(host().attr_set(sw, "patching_rect", kept));
        EXPECT_FALSE(host().attr_set(sw, "patching_rect", r));
        EXPECT_EQ(*host().attr_get(sw, "patching_rect"), kept);
        host().send(sw, 0, "patching_rect", r);
        EXPECT_EQ(*host().attr_get(sw, "patching_rect"), kept);
        if (std::isnan(r[0].f)) continue; // a message box keeps no NaN
        std::vector<zhost::Value> text = {zhost::atom_sym("patching_rect")};
        text.insert(text.end(), r.begin(), r.end());
        ASSERT_TRUE(host().attr_set(m, "text", text));
        host().send_bang(m, 0);
        EXPECT_EQ(*host().attr_get(sw, "patching_rect"), kept);
    }
    // A message box's own rectangle too.
    EXPECT_FALSE(host().attr_set(m, "patching_rect", bad[0]));
    EXPECT_EQ(*host().attr_get(m, "patching_rect"), rect_values(0, 0, 60, 22));
}

// At the limits of a file's rectangle a box saves, and opens again.
TEST_F(Dorvex2Test, ASaveNeverWritesWhatOpeningRefuses) {
    auto box_at = [](double x, double width, double height) {
        zhost::Dict d;
        d.set("patching_rect", rect_values(x, 0, width, height));
        return sim::BuiltBox{"sw", "dorvex2", host().box_new("dorvex2", d).value};
    };
    const std::vector<sim::BuiltBox> edge = {box_at(-1e6, 1e6, 0)};
    const std::string written = sim::write_patch(sim::capture_patch(host(), edge));
    host().box_free(edge[0].box);
    EXPECT_EQ(round_trip(written), written);

    // Names and text that a script may give a box but a file cannot hold.
    auto named = [](const std::string &name) {
        return sim::BuiltBox{name, "dorvex2", host().box_new("dorvex2", {}).value};
    };
    auto message_of = [](const std::string &text) {
        zhost::Dict d;
        d.set("text", {zhost::atom_sym("go"), zhost::atom_sym(text)});
        return sim::BuiltBox{"m", "message", host().box_new("message", d).value};
    };
    const std::string rule = " cannot name a box in a patch: a name there is printable UTF-8 text of at most 64 "
                             "bytes, with no blanks, quotes, '#' or '\\', and is not a number";
    const std::vector<std::pair<sim::BuiltBox, std::string>> cases = {
        {named("a b"), "\"a b\"" + rule},
        {named("inf"), "\"inf\"" + rule},
        {named("a\xff"), "\"a\xff\"" + rule},
        {named(std::string(65, 'n')), "\"" + std::string(65, 'n') + "\"" + rule},
        {message_of("caf\xe9"), "m: its text holds \"caf\xe9\", which is not UTF-8 text: a patch file cannot hold it"},
    };
    for (const auto &[box, message] : cases) {
        std::string got = "(saved)";
        try {
            sim::capture_patch(host(), {box});
        } catch (const sim::PatchError &e) {
            got = e.what();
        }
        EXPECT_EQ(got, message);
        host().box_free(box.box);
    }
}

// What a save writes is read back as opening reads it: a patch whose file
// would be over 16 MiB is refused. (One of more values than a file may hold
// is a case of the bad-input tests.)
TEST_F(Dorvex2Test, ASaveIsHeldToTheLimitsOfOpening) {
    auto message_box = [](const std::string &name, size_t atoms, const zhost::Value &atom) {
        zhost::Dict d;
        d.set("text", std::vector<zhost::Value>(atoms, atom));
        return sim::BuiltBox{name, "message", host().box_new("message", d).value};
    };
    // 17 symbols of 1 MiB each.
    const std::vector<sim::BuiltBox> large = {message_box("m", 17, zhost::atom_sym(std::string(1 << 20, 'x')))};
    std::string got = "(saved)";
    try {
        sim::write_patch_that_opens(host(), sim::capture_patch(host(), large));
    } catch (const sim::PatchError &e) {
        got = e.what();
    }
    const std::string head = "the patch cannot be saved: opening would refuse the file it makes ($: the file is "
                             "larger than 16 MiB; it would be ";
    EXPECT_EQ(got.substr(0, head.size()), head);
    host().box_free(large[0].box);
    // Within the limits the text is the patch's own.
    const std::vector<sim::BuiltBox> small = {message_box("a", 3, zhost::atom_long(7)),
                                              message_box("b", 2, zhost::atom_sym("go"))};
    const sim::Patch patch = sim::capture_patch(host(), small);
    EXPECT_EQ(sim::write_patch_that_opens(host(), patch), sim::write_patch(patch));
    for (const sim::BuiltBox &b : small) host().box_free(b.box);
}

TEST_F(Dorvex2Test, AFileTooLargeIsRefusedUnread) {
    std::string got;
    try {
        sim::read_patch(host(), std::string(sim::kMaxPatchBytes + 1, ' '));
    } catch (const sim::PatchError &e) {
        got = e.what();
    }
    EXPECT_EQ(got, "$: the file is larger than 16 MiB");
}

} // namespace
