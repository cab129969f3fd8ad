// host_test.h: what the host's own tests share: a fresh host with the
// fixture module loaded, and a check that no violation was left unread.
#ifndef ZHOST_TESTS_HOST_TEST_H
#define ZHOST_TESTS_HOST_TEST_H

#include "zelvo_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#ifndef HOST_FIXTURE_MODULE
#error "HOST_FIXTURE_MODULE must name the fixture module"
#endif

namespace zhost {
// Values in failure messages as their text.
inline void PrintTo(const Value &v, std::ostream *os) { *os << to_text(v); }
} // namespace zhost

namespace htest {

// The host of the test that runs: each test makes one in SetUp and
// destroys it in TearDown.
inline zhost::Host *&current_host() {
    static zhost::Host *h = nullptr;
    return h;
}
inline zhost::Host &host() { return *current_host(); }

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

// The box's record, as its module sees it (the probe keeps its own address
// in "self"), for tests that call the host as a module would.
inline void *record_of(zhost::Box box) {
    const auto v = host().attr_get(box, "self");
    if (!v || v->size() != 1) {
        ADD_FAILURE() << "attribute self is not one integer";
        return nullptr;
    }
    return reinterpret_cast<void *>(static_cast<intptr_t>((*v)[0].l));
}

inline t_atom long_atom(int64_t v) {
    t_atom a{};
    a.type = ZELVO_TYPE_LONG;
    a.w.l = v;
    return a;
}

inline t_atom float_atom(double v) {
    t_atom a{};
    a.type = ZELVO_TYPE_FLOAT;
    a.w.f = v;
    return a;
}

inline int64_t long_attr(zhost::Box box, const std::string &name) {
    const auto v = host().attr_get(box, name);
    if (!v || v->size() != 1 || (*v)[0].kind != zhost::Value::Kind::Long) {
        ADD_FAILURE() << "attribute " << name << " is not one integer";
        return -999;
    }
    return (*v)[0].l;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = std::make_unique<zhost::Host>();
        current_host() = host_.get();
        const zhost::Status r = host().load_module(HOST_FIXTURE_MODULE);
        ASSERT_TRUE(r) << r.reason;
        host().counters_clear();
    }
    // What the boxes' free routines raise counts too.
    void TearDown() override {
        if (!host_) return;
        EXPECT_TRUE(host().violations().empty()) << "unexpected violations:\n" << lines(host().violations());
        host().violations_clear();
        const auto cleared = host().clear_patch();
        EXPECT_TRUE(cleared) << "teardown: " << cleared.status.reason;
        current_host() = nullptr;
        host_.reset();
    }
    // A fresh host in place of the test's, with nothing loaded.
    void fresh_host() {
        current_host() = nullptr;
        host_.reset();
        host_ = std::make_unique<zhost::Host>();
        current_host() = host_.get();
    }
    std::unique_ptr<zhost::Host> host_;
    // The violations so far, which are then forgotten.
    static std::vector<std::string> take_violations() {
        std::vector<std::string> v = host().violations();
        host().violations_clear();
        return v;
    }
};

} // namespace htest

#endif
