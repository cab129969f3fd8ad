// host_test.h: what the host's own tests share: the shared host fixture
// with the fault module loaded, and a few helpers that reach the probe's
// record as its module would.
#ifndef ZHOST_TESTS_HOST_TEST_H
#define ZHOST_TESTS_HOST_TEST_H

#include "host_fixture.h"
#include "zelvo_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef HOST_FAULT_MODULE
#error "HOST_FAULT_MODULE must name the fault module"
#endif

namespace htest {

using ztest::current_host;
using ztest::has_line;
using ztest::host;
using ztest::lines;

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

// A fresh host with the fault module loaded. Its definition breaks rules
// on purpose (the classes far_field and sloppy): what it broke is kept in
// `definition`, which the tests of those classes read.
class HostTest : public ztest::HostFixture {
protected:
    void SetUp() override {
        start(HOST_FAULT_MODULE);
        ASSERT_TRUE(loaded || loaded.code == zhost::Code::violation) << loaded.reason;
    }
    // A fresh host in place of the test's, with nothing loaded.
    void fresh_host() { new_host(); }
    static std::vector<std::string> take_violations() { return ztest::take_violations(); }
};

} // namespace htest

#endif
