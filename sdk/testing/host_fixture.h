// host_fixture.h: the fixture every suite of host-level tests builds on.
//
// Each test gets a fresh Host with one module loaded by path, as Zelvo
// would load it, and ends by checking that the module broke no contract of
// the host: no violation was left unread, and clearing the patch (which
// runs every free routine and checks every guard) comes out clean. A suite
// derives its own fixture and calls start() from its SetUp with the module
// it runs on.
#ifndef ZHOST_TESTING_HOST_FIXTURE_H
#define ZHOST_TESTING_HOST_FIXTURE_H

#include "zelvo_host.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zhost {
// Values in failure messages as their text.
inline void PrintTo(const Value &v, std::ostream *os) { *os << to_text(v); }
} // namespace zhost

namespace ztest {

// The host of the test that runs: each test makes one in SetUp and
// destroys it in TearDown.
inline zhost::Host *&current_host() {
    static zhost::Host *h = nullptr;
    return h;
}
inline zhost::Host &host() { return *current_host(); }

// One line per entry, indented, for failure messages.
inline std::string lines(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &l : v) s += "  " + l + "\n";
    return s;
}

// True when some line of v contains every one of parts.
inline bool has_line(const std::vector<std::string> &v, std::initializer_list<std::string> parts) {
    for (const std::string &l : v) {
        bool all = true;
        for (const std::string &p : parts) all = all && l.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

// The violations so far, which are then forgotten.
inline std::vector<std::string> take_violations() {
    std::vector<std::string> v = host().violations();
    host().violations_clear();
    return v;
}

class HostFixture : public ::testing::Test {
protected:
    // A fresh host, with nothing loaded yet: what a test changes before the
    // module loads (a check switched off, say) goes between this and load().
    void new_host() {
        current_host() = nullptr;
        host_.reset();
        host_ = std::make_unique<zhost::Host>();
        current_host() = host_.get();
    }
    // Loads the module at path, with the trace on or off. What its
    // definition broke is kept in `definition` and what ext_main called (with
    // the trace on) in `definition_trace`; the counters start from zero.
    void load(const std::string &path, bool trace = false) {
        host().trace_enable(trace);
        loaded = host().load_module(path);
        definition = take_violations();
        definition_trace = host().trace_take();
        host().counters_clear();
    }
    // Both, as a suite's SetUp does.
    void start(const std::string &path, bool trace = false) {
        new_host();
        load(path, trace);
    }

    // What the boxes' free routines raise, and any block or record written
    // past its end, counts too.
    void TearDown() override {
        if (!host_) return;
        const std::vector<std::string> v = take_violations();
        EXPECT_TRUE(v.empty()) << "contract violations:\n" << lines(v);
        const auto cleared = host().clear_patch();
        EXPECT_TRUE(cleared) << "teardown: " << cleared.status.reason;
        current_host() = nullptr;
        host_.reset();
    }

    std::unique_ptr<zhost::Host> host_;
    zhost::Status loaded;                      // what load_module returned
    std::vector<std::string> definition;       // the violations of the module's definition
    std::vector<std::string> definition_trace; // what ext_main called, in order (with the trace on)
};

} // namespace ztest

#endif // ZHOST_TESTING_HOST_FIXTURE_H
