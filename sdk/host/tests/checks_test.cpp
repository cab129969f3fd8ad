// Every check that a test can switch off is needed, and catches its fault:
// each row of the table names a check, a fault that a class of the fault
// module commits, and the violation that reports it. The fault is caught
// with the check on and goes through unreported with it off, so that a
// check that guards nothing, or a fault that no check catches, fails here.
#include "host_test.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using htest::host;
using ztest::lines;

zhost::Box make(const std::string &cls, const zhost::Dict &saved = {}) {
    const auto made = host().box_new(cls, saved);
    EXPECT_TRUE(made.value) << cls << ": " << made.status.reason;
    return made.value;
}

zhost::Dict mode(int64_t m) {
    zhost::Dict d;
    d.set_long("mode", m);
    return d;
}

void send(const std::string &cls, const std::string &message) { host().send(make(cls), 0, message, {}); }

struct Row {
    const char *check;
    const char *fault;
    std::function<void()> commit; // on a host with the fault module loaded
    const char *violation;        // the start of the line that reports it
    bool writes_past = false;     // past the end of a block
};

// Under AddressSanitizer the host poisons a block's guard bytes too, so that
// the sanitizer stops a module at the very write past the block: there the
// rows that write past one cannot run, and the guard bytes are shown in
// every other build (natively, under valgrind and under Wine).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// Names are fixed by the order of the test's own calls: box#1 is the first
// box the row makes.
const std::vector<Row> &rows() {
    static const std::vector<Row> table = {
        {"free_routine_frees_box", "a free routine that never calls jbox_free",
         [] { host().box_free(make("keeps_box")); }, "free routine of \"keeps_box\" did not call jbox_free on box#1"},
        {"jbox_free_in_free", "jbox_free from a message", [] { send("early_free", "free_now"); },
         "jbox_free: box#1 is neither in its free routine nor given up by its creation routine"},
        {"alloc_in_creation", "object_alloc from a message", [] { send("probe", "alloc_late"); },
         "object_alloc: called outside a creation routine"},
        {"setmethod_in_ext_main", "setmethod after ext_main has returned", [] { send("probe", "late_setmethod"); },
         "object_method_imp: setmethod on attr#"},
        {"field_in_record", "a field that starts past the record", [] {},
         "class_addattr: attribute \"far\" at offset 9223372036854775803 does not fit"},
        {"field_in_record", "a field over the box header", [] {}, "class_addattr: attribute \"header\" at offset "},
        {"field_in_record", "a field that starts inside the record and runs past its end", [] {},
         "class_addattr: attribute \"overrun\" at offset "},
        {"dynlet_bracket", "outlet_append outside the bracket", [] { send("probe", "grow_unbracketed"); },
         "outlet_append: box#1 is not between dynlet_begin and dynlet_end"},
        {"dynlet_bracket", "outlet_delete outside the bracket", [] { send("probe", "drop_unbracketed"); },
         "outlet_delete: box#1 is not between dynlet_begin and dynlet_end"},
        {"preset_int_in_store", "preset_int from a message", [] { send("probe", "preset_outside"); },
         "preset_int: box#1 called it outside a preset store"},
        {"preset_int_box", "preset_int for a box other than the one being stored",
         [] {
             make("foreign_preset");
             make("foreign_preset");
             host().preset_store();
         },
         "preset_int: box#1 is not the box being stored (box#2)"},
        {"atoms_in_block", "a getvalueof that returns memory that is no block",
         [] { host().value_get(make("handover", mode(1))); }, "getvalueof of box#1 gave atoms at 0x"},
        {"atoms_in_block", "a getter that returns memory that is no block",
         [] { host().attr_get(make("handover", mode(1)), "given"); }, "getter of \"given\" of box#1 gave atoms at 0x"},
        {"atoms_fit_block", "a getvalueof that claims more atoms than its block holds",
         [] { host().value_get(make("handover", mode(2))); }, "getvalueof of box#1 gave 2 atoms in a block of 1"},
        {"atoms_fit_block", "a getter that claims more atoms than its block holds",
         [] { host().attr_get(make("handover", mode(2)), "given"); },
         "getter of \"given\" of box#1 gave 2 atoms in a block of 1"},
        {"block_live", "a block given back twice", [] { send("probe", "free_twice"); }, "sysmem_freeptr: block block#"},
        {"block_live", "memory that is no block given back", [] { send("probe", "free_foreign"); },
         "sysmem_freeptr: block 0x"},
        {"block_guard", "a byte written past a block, which is then given back", [] { send("probe", "overrun_block"); },
         "sysmem_freeptr: block#", true},
        {"block_guard", "a byte written past a block that is kept until the patch is cleared",
         [] { send("probe", "overrun_leak"); }, "block#", true},
        {"block_guard", "atoms written past the block a getvalueof hands over",
         [] { host().value_get(make("handover", mode(3))); }, "getvalueof: block#", true},
        {"assist_room", "an assist text past the 256 bytes promised",
         [] { host().assist(make("wordy", mode(1)), 1, 0); },
         "assist of box#1 wrote past the 256 bytes of the text buffer"},
        {"assist_terminated", "an assist text with no terminating zero",
         [] { host().assist(make("wordy", mode(2)), 1, 0); }, "assist of box#1 wrote no terminating zero"},
        {"record_guard", "a byte written past the instance record", [] { send("probe", "overrun_record"); },
         "box#1 wrote past the end of its "},
    };
    return table;
}

// What a fresh host reports when the row's fault is committed, from the
// module's definition to the patch cleared, with the row's check on or off.
class Checks : public htest::HostTest {
protected:
    void SetUp() override {}
    std::vector<std::string> run(const Row &row, bool on) {
        new_host();
        if (!on) {
            EXPECT_TRUE(host().disable_check(row.check));
        }
        load(HOST_FAULT_MODULE);
        std::vector<std::string> all = definition;
        row.commit();
        for (const std::string &v : take_violations()) all.push_back(v);
        const auto cleared = host().clear_patch();
        for (const std::string &v : cleared->violations) all.push_back(v);
        return all;
    }
    static bool reported(const std::vector<std::string> &all, const Row &row) {
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string &v) { return v.rfind(row.violation, 0) == 0; });
    }
};

TEST_F(Checks, EachFaultIsCaughtWithItsCheckOnAndGoesThroughWithItOff) {
    for (const Row &row : rows()) {
        if (row.writes_past && kSanitized) continue;
        SCOPED_TRACE(std::string(row.check) + ": " + row.fault);
        const std::vector<std::string> on = run(row, true);
        EXPECT_TRUE(reported(on, row)) << "expected: " << row.violation << "\ngot:\n" << lines(on);
        const std::vector<std::string> off = run(row, false);
        EXPECT_FALSE(reported(off, row)) << "reported with the check off:\n" << lines(off);
    }
}

// The block guard's reports name the block, its size and the box whose
// routine took it.
TEST_F(Checks, AnOverrunBlockIsNamedWithItsSizeAndItsBox) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer stops the write past the block itself";
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"overrun_block", "sysmem_freeptr: block#2 was written past the end of its 8 bytes (taken by box#1)"},
        {"overrun_leak", "block#2 was written past the end of its 8 bytes (taken by box#1)"},
    };
    for (const auto &[message, line] : cases) {
        SCOPED_TRACE(message);
        const Row row{"block_guard", message, [message = message] { send("probe", message); }, line};
        const std::vector<std::string> all = run(row, true);
        EXPECT_NE(std::find(all.begin(), all.end(), line), all.end()) << lines(all);
    }
}

// Every check that can be switched off has a row, so that none is left
// unproven; and only checks can be switched off.
TEST_F(Checks, EveryCheckHasARowAndNoOtherNameIsACheck) {
    new_host();
    for (const std::string &name : zhost::Host::check_names()) {
        const bool has_row = std::any_of(rows().begin(), rows().end(), [&](const Row &r) { return r.check == name; });
        EXPECT_TRUE(has_row) << name;
    }
    for (const Row &row : rows()) {
        const auto names = zhost::Host::check_names();
        EXPECT_NE(std::find(names.begin(), names.end(), row.check), names.end()) << row.check;
    }
    const zhost::Status bad = host().disable_check("handles");
    EXPECT_EQ(bad.code, zhost::Code::bad_argument);
    EXPECT_EQ(bad.reason, "no check is named \"handles\"");
}

} // namespace
