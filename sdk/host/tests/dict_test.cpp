// Values, saved-state dictionaries and their JSON form, the atom functions,
// and how the host applies a dictionary to a new box.
#include "host_test.h"

#include <cmath>
#include <limits>

namespace {

using htest::host;

using htest::HostTest;
using zhost::atom_float;
using zhost::atom_long;
using zhost::atom_sym;
using zhost::Dict;
using zhost::Value;

// A whole float keeps its decimal point in text, so 2.0 gives "2." where the long 5 gives "5", and
// the two types stay apart. Other floats get as many digits as they need, as 27.009999999999998
// shows, and a number written with an exponent gets no extra point.
TEST(Values, TextOfValuesAndLists) {
    const struct {
        Value v;
        const char *text;
    } cases[] = {
        {atom_long(5), "5"},
        {atom_long(-12), "-12"},
        {atom_float(2.5), "2.5"},
        {atom_float(2.0), "2."},
        {atom_float(27.009999999999998), "27.009999999999998"},
        {atom_float(1e21), "1e+21"},
        {atom_sym("hello"), "hello"},
    };
    for (const auto &c : cases) EXPECT_EQ(zhost::to_text(c.v), c.text);
    // The list form joins the texts of its values with one space and keeps the rule for floats:
    // 0.0 becomes "0.", not "0".
    EXPECT_EQ(zhost::to_text({atom_long(1), atom_float(0.0), atom_sym("a")}), "1 0. a");
}

// Setting a key that is already present overwrites its entry where it stands. Order matters
// because the JSON form is written in entry order.
TEST(Values, DictKeepsOrderAndReplacesInPlace) {
    Dict d;
    d.set_long("a", 1);
    d.set("b", {atom_sym("x")});
    // This second write to "a" lands in entry 0, so the size below is 2 and not 3, and "a" still
    // comes before "b".
    d.set_long("a", 2);
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.entries[0].first, "a");
    EXPECT_EQ(*d.get("a"), std::vector<Value>{atom_long(2)});
    // A missing key gives a null pointer, so a caller has to test the result of get before reading
    // through it.
    EXPECT_EQ(d.get("c"), nullptr);
}

// A list of one value is written bare ("int":1, "name":"sw"), a longer one as an array, and an
// empty one as [], so that its key is not lost. Whole floats are written as 10.0: without the ".0"
// they would be read back as longs and the round trip would not give an equal dictionary.
TEST(Values, JsonHasOneMemberPerEntryInOrder) {
    Dict d;
    d.set("patching_rect", {atom_float(10), atom_float(20), atom_float(39), atom_float(32)});
    d.set_long("int", 1);
    d.set("name", {atom_sym("sw")});
    d.set("none", {});
    const std::string json = zhost::dict_to_json(d);
    EXPECT_EQ(json, R"({"patching_rect":[10.0,20.0,39.0,32.0],"int":1,"name":"sw","none":[]})");
    const auto back = zhost::saved_state_from_json(json);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, d);
}

// Saved state is read by the host's one codec: each fault named by its key
// (and index) and the codec's reason.
TEST(Values, JsonThatSavedStateCannotHoldIsRefusedWithItsPlace) {
    // The place in a reason is the key alone when the value is bare or of a wrong kind as a whole,
    // and the key with an index counted from 0 when one element is at fault: in [0, 1e999] the
    // second element is reported as "a"[1].
    const struct {
        const char *text, *why;
    } cases[] = {
        {"[1, 2]", "the saved state must be a JSON object, not an array"},
        {"5", "the saved state must be a JSON object, not a single value"},
        {R"({"a": {"b": 1}})", R"("a": must be a number, a string or an array of them, not an object)"},
        {R"({"a": true})", R"("a": must be a number, a string or an array of them, not a boolean)"},
        {R"({"a": [1, null]})", R"("a"[1]: must be a number or a string, not null)"},
        {R"({"a": [1, [2]]})", R"("a"[1]: must be a number or a string, not an array)"},
        {R"({"a": "x\u0000"})", R"("a": a string holds a NUL character)"},
        {R"({"a": [0, 1e999]})", R"("a"[1]: "1e999" lies outside the range of a 64-bit float)"},
        {R"({"a": 1, "a": 2})", R"(the key "a" is given twice)"},
    };
    for (const auto &c : cases) {
        // The reason starts empty for each text, so a refusal that sets none cannot pass on the
        // reason left by the case before.
        std::string why;
        EXPECT_FALSE(zhost::saved_state_from_json(c.text, &why).has_value()) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
    }
    std::string why;
    EXPECT_FALSE(zhost::saved_state_from_json("{", &why).has_value());
    // Only the start is compared, which leaves the wording of the syntax error itself free.
    EXPECT_EQ(why.rfind("malformed JSON at byte 1: ", 0), 0u) << why;
}

// Integers beyond the 64-bit range are refused, alone or in a list, never
// wrapped or read as a float; INT64_MAX and INT64_MIN themselves are kept.
TEST(Values, JsonIntegersOutsideTheLongRangeAreRefused) {
    // The second and third rows are the nearest misses, one above INT64_MAX and one below
    // INT64_MIN. The first would wrap to -1 if it were taken as an unsigned 64-bit number and
    // cast. Each reason quotes the number as it was written, not as a rounded float.
    const struct {
        const char *text, *why;
    } cases[] = {
        {R"({"outputs": 18446744073709551615})", R"("outputs": "18446744073709551615" lies outside the 64-bit )"
                                                 R"(integer range (-9223372036854775808 to 9223372036854775807))"},
        {R"({"r": [1, 9223372036854775808]})", R"("r"[1]: "9223372036854775808" lies outside the 64-bit integer )"
                                               R"(range (-9223372036854775808 to 9223372036854775807))"},
        {R"({"r": -9223372036854775809})", R"("r": "-9223372036854775809" lies outside the 64-bit integer )"
                                           R"(range (-9223372036854775808 to 9223372036854775807))"},
        {R"({"r": 100000000000000000000000})", R"("r": "100000000000000000000000" lies outside the 64-bit )"
                                               R"(integer range (-9223372036854775808 to 9223372036854775807))"},
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_FALSE(zhost::saved_state_from_json(c.text, &why).has_value()) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
    }
    // The limits themselves have to come back exactly. A detour through double would already spoil
    // the upper one, since 9223372036854775807 rounds to 9223372036854775808 there.
    const auto edges = zhost::saved_state_from_json(R"({"hi": 9223372036854775807, "lo": -9223372036854775808})");
    ASSERT_TRUE(edges.has_value());
    EXPECT_EQ(*edges->get("hi"), std::vector<Value>{atom_long(INT64_MAX)});
    EXPECT_EQ(*edges->get("lo"), std::vector<Value>{atom_long(INT64_MIN)});
}

// Floats are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. NaN and numbers beyond the 64-bit
// range need a case of their own before the cast, because converting them to an integer is
// undefined in C++; they give 0 and the nearer limit. A symbol atom counts as 0.
TEST(Values, AtomGetlongTruncatesAndSaturates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        t_atom a;
        int64_t want;
    } cases[] = {
        {htest::long_atom(7), 7},
        {htest::long_atom(INT64_MIN), INT64_MIN},
        {htest::float_atom(2.9), 2},
        {htest::float_atom(-2.9), -2},
        {htest::float_atom(nan), 0},
        {htest::float_atom(1e300), INT64_MAX},
        {htest::float_atom(-1e300), INT64_MIN},
        {t_atom{ZELVO_TYPE_SYM, {0}}, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(atom_getlong(&c.a), c.want);
    // The atom starts as a float, which shows that atom_setlong changes the type along with the
    // number. If the type stayed float, the bits of -3 would be read as a double.
    t_atom a = htest::float_atom(1.5);
    EXPECT_EQ(atom_setlong(&a, -3), 0);
    EXPECT_EQ(a.type, ZELVO_TYPE_LONG);
    EXPECT_EQ(a.w.l, -3);
}

// The probe's "value" has no setter (the host writes the field), "last" has
// one that stores ten times the number, and "colour" the host's colour setter.
TEST_F(HostTest, CreationAppliesEachEntryThatNamesAnAttribute) {
    // The entries reach the box through attr_dictionary_process, which the probe's creation
    // routine calls once its inlets and outlets exist.
    Dict d;
    d.set("value", {atom_float(2.9)});
    d.set_long("last", 3);
    // No attribute of the probe has this name. The entry is passed over and the box is still made.
    d.set_long("nothing", 1);
    d.set("colour", {atom_float(1), atom_float(0), atom_float(0.5)});
    zhost::Box box = host().box_new("probe", d).value;
    ASSERT_TRUE(box);
    // The field is a long, so the host truncates 2.9 to 2 when it writes it.
    EXPECT_EQ(htest::long_attr(box, "value"), 2);
    // 30 and not 3 proves that the entry went through the setter, which multiplies by ten, and not
    // straight into the field.
    EXPECT_EQ(htest::long_attr(box, "last"), 30);
    EXPECT_EQ(*host().attr_get(box, "colour"),
              (std::vector<Value>{atom_float(1), atom_float(0), atom_float(0.5), atom_float(1)}));
}

// The last argument of call_stdargs says whether the routine is called without a dictionary. A
// result of 0 from the routine counts as success. Any values it wrote are then found in the
// returned dictionary.
TEST_F(HostTest, StdargsFillsTheDictionaryTheBoxIsMadeFrom) {
    auto out = host().call_stdargs("probe", {atom_long(7)}, 1, false);
    EXPECT_TRUE(out) << out.status.reason;
    Dict want;
    want.set_long("value", 7);
    EXPECT_EQ(out.value, want);
    // Without a dictionary the probe's stdargs returns its count: the host passes it on.
    out = host().call_stdargs("probe", {atom_long(7)}, 1, true);
    // The probe returns its count, 1, when it has no dictionary. The host turns that nonzero
    // result into the code refused and keeps the number itself in status.result.
    EXPECT_EQ(out.status.code, zhost::Code::refused);
    EXPECT_EQ(out.status.result, 1);
    EXPECT_TRUE(out.value.entries.empty());
    EXPECT_TRUE(host().call_stdargs("probe", {}, 3, false)); // argc beyond the atoms is safe
    // The legacy path takes bare atoms, has stdargs turn them into a dictionary and makes the box
    // from that. The dictionary is also handed out through the last argument, so the test can
    // compare it.
    Dict made;
    zhost::Box box = host().box_new_legacy("probe", {atom_long(4)}, &made).value;
    ASSERT_TRUE(box);
    EXPECT_EQ(htest::long_attr(box, "value"), 4);
    want.set_long("value", 4);
    EXPECT_EQ(made, want);
}

// The saved state holds patching_rect and the attributes that the module marks with "save": value,
// colour and level. Others, such as bangs and lastf, are left out.
TEST_F(HostTest, SavedStateReopensToTheSameState) {
    Dict d;
    d.set_long("value", 9);
    d.set("patching_rect", {atom_float(5), atom_float(6), atom_float(70), atom_float(80)});
    zhost::Box box = host().box_new("probe", d).value;
    const Dict saved = host().box_save(box).value;
    Dict want;
    want.set("patching_rect", {atom_float(5), atom_float(6), atom_float(70), atom_float(80)});
    want.set_long("value", 9);
    // Neither colour nor level was given at creation, so their defaults are saved as plain values.
    want.set("colour", {atom_float(0.2), atom_float(0.2), atom_float(0.2), atom_float(1)});
    want.set("level", {atom_float(0)});
    EXPECT_EQ(saved, want) << zhost::dict_to_json(saved);
    // Saving has to be a fixed point: the defaults written out by the first save are explicit
    // entries for the second box, and applying them must not change what that box saves.
    zhost::Box again = host().box_new("probe", saved).value;
    EXPECT_EQ(host().box_save(again).value, saved);
}

TEST_F(HostTest, TheColourSetterStoresOnlySoundColours) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<Value> in, want;
    };
    // NaN becomes 0 whatever its sign, and other components are clamped to the range 0 to 1, so
    // infinity and 2 give 1 while -infinity and -0.5 give 0. Longs are clamped as well: -3 gives 0
    // and 7 gives 1.
    const Case cases[] = {
        {{atom_float(nan), atom_float(inf), atom_float(-inf), atom_float(2)},
         {atom_float(0), atom_float(1), atom_float(0), atom_float(1)}},
        {{atom_float(-0.5), atom_float(0.25), atom_float(1.5), atom_float(-nan)},
         {atom_float(0), atom_float(0.25), atom_float(1), atom_float(0)}},
        {{atom_long(-3), atom_long(7), atom_float(0.5)}, // alpha missing: 1
         {atom_float(0), atom_float(1), atom_float(0.5), atom_float(1)}},
    };
    // One box serves all the cases in turn. The second leaves alpha at 0, so the 1 expected from
    // the third, which gives no alpha, shows that a missing alpha is set afresh and not kept.
    zhost::Box box = host().box_new("probe", {}).value;
    for (const Case &c : cases) {
        EXPECT_TRUE(host().attr_set(box, "colour", c.in));
        EXPECT_EQ(*host().attr_get(box, "colour"), c.want) << zhost::dict_to_json(host().box_save(box).value);
    }
    // Called by the module itself, the setter clamps the same way.
    EXPECT_TRUE(host().send(box, 0, "odd_colour", {})); // NaN, 0.5, infinity, -1
    EXPECT_EQ(*host().attr_get(box, "colour"),
              (std::vector<Value>{atom_float(0), atom_float(0.5), atom_float(1), atom_float(0)}));
    // So the saved state survives JSON and reopens.
    host().attr_set(box, "colour", {atom_float(nan), atom_float(inf), atom_float(0.5), atom_float(nan)});
    // The colour is now 0, 1, 0.5, 0. JSON has no form for NaN or infinity, so a raw one in the
    // field would leave a saved state that could not be read back.
    const Dict saved = host().box_save(box).value;
    std::string why;
    const auto back = zhost::saved_state_from_json(zhost::dict_to_json(saved), &why);
    ASSERT_TRUE(back.has_value()) << why;
    EXPECT_EQ(*back, saved);
    zhost::Box again = host().box_new("probe", *back).value;
    ASSERT_TRUE(again);
    EXPECT_EQ(host().box_save(again).value, saved);
}

} // namespace
