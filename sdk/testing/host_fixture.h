// host_fixture.h: the GoogleTest fixture every suite of host-level tests
// builds on, over the session the benchmarks use too (host_session.h).
//
// Each test gets a fresh Host with one module loaded by path, as Zelvo
// would load it, and ends by checking that the module broke no contract of
// the host: no violation was left unread, and clearing the patch (which
// runs every free routine and checks every guard) comes out clean. A suite
// derives its own fixture and calls start() from its SetUp with the module
// it runs on.
#ifndef ZHOST_TESTING_HOST_FIXTURE_H
#define ZHOST_TESTING_HOST_FIXTURE_H

#include "host_session.h"
#include "zelvo_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zhost {
// Values in failure messages as their text.
inline void PrintTo(const Value &v, std::ostream *os) { *os << to_text(v); }
} // namespace zhost

namespace ztest {

class HostFixture : public ::testing::Test {
protected:
    // A fresh host, with nothing loaded yet: what a test changes before the
    // module loads (a check switched off, say) goes between this and load().
    void new_host() {
        session_.reset(); // one host at a time
        session_ = std::make_unique<HostSession>();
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
        if (!session_) return;
        const SessionEnd e = session_->end();
        EXPECT_TRUE(e.violations.empty()) << "contract violations:\n" << lines(e.violations);
        EXPECT_TRUE(e.cleared) << "teardown: " << e.cleared.status.reason;
        session_.reset();
    }

    std::unique_ptr<HostSession> session_;
    zhost::Status loaded;                      // what load_module returned
    std::vector<std::string> definition;       // the violations of the module's definition
    std::vector<std::string> definition_trace; // what ext_main called, in order (with the trace on)
};

} // namespace ztest

#endif // ZHOST_TESTING_HOST_FIXTURE_H
