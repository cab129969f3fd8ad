// fixture.h: what every host-level test of the dorvex2 module shares.
//
// Each test starts from a fresh host, loads the built module by path (as
// Zelvo would) with the trace on, and ends by checking that the module broke
// no contract of the host. Trace lines are compared with templates in which
// {name} stands for one handle or routine name and {*} for any text, so that
// a test states which calls come in which order with which arguments without
// depending on how the host happens to number its handles.
#ifndef DORVEX2_TESTS_FIXTURE_H
#define DORVEX2_TESTS_FIXTURE_H

#include "dorvex2.h"
#include "host_fixture.h"
#include "module_path.h"
#include "zelvo_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifndef DORVEX2_DEFAULT_MODULE
#error "DORVEX2_DEFAULT_MODULE must name the built module"
#endif

namespace dtest {

using ztest::host;

inline std::string module_path() { return dorvex2_support::module_path(DORVEX2_DEFAULT_MODULE); }

inline std::string join(const std::vector<std::string> &lines) { return ztest::lines(lines); }

// ---------------------------------------------------------------------------
// Trace templates

using Bindings = std::map<std::string, std::string>;

inline std::regex template_regex(const std::string &tpl, std::vector<std::string> &names) {
    static const std::string special = R"(\^$.|?*+()[]{})";
    std::string re;
    for (size_t i = 0; i < tpl.size();) {
        if (tpl[i] == '{') {
            const size_t close = tpl.find('}', i);
            const std::string name = tpl.substr(i + 1, close - i - 1);
            if (name == "*") {
                re += "(.*)";
                names.push_back("");
            } else {
                re += R"(([^,()\[\] ]+))";
                names.push_back(name);
            }
            i = close + 1;
            continue;
        }
        if (special.find(tpl[i]) != std::string::npos) re += '\\';
        re += tpl[i++];
    }
    return std::regex(re);
}

// Matches one line against one template, extending the bindings. A name binds
// on first use and must repeat its text afterwards; two names never share one.
inline bool line_matches(const std::string &line, const std::string &tpl, Bindings &bound, std::string *why) {
    std::vector<std::string> names;
    const std::regex re = template_regex(tpl, names);
    std::smatch m;
    if (!std::regex_match(line, m, re)) {
        *why = "differs";
        return false;
    }
    Bindings next = bound;
    for (size_t k = 0; k < names.size(); ++k) {
        const std::string &name = names[k];
        if (name.empty()) continue;
        const std::string text = m[k + 1].str();
        const auto it = next.find(name);
        if (it != next.end()) {
            if (it->second != text) {
                *why = "{" + name + "} was " + it->second + ", here " + text;
                return false;
            }
            continue;
        }
        for (const auto &[other, value] : next) {
            if (value == text) {
                *why = "{" + name + "} would be " + text + ", which is already {" + other + "}";
                return false;
            }
        }
        next[name] = text;
    }
    bound = next;
    return true;
}

// The whole trace, line for line. bound may carry names fixed beforehand and
// receives every name bound.
inline ::testing::AssertionResult trace_is(const std::vector<std::string> &got, const std::vector<std::string> &want,
                                           Bindings *bound = nullptr) {
    Bindings local = bound != nullptr ? *bound : Bindings{};
    const size_t common = std::min(got.size(), want.size());
    for (size_t i = 0; i < common; ++i) {
        std::string why;
        if (!line_matches(got[i], want[i], local, &why)) {
            return ::testing::AssertionFailure() << "trace line " << i << " " << why << "\n  expected: " << want[i]
                                                 << "\n  got:      " << got[i] << "\nwhole trace:\n"
                                                 << join(got);
        }
    }
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure()
               << "trace has " << got.size() << " lines, expected " << want.size() << "; first unmatched: "
               << (got.size() > want.size() ? "got " + got[common] : "expected " + want[common]) << "\nwhole trace:\n"
               << join(got);
    }
    if (bound != nullptr) *bound = local;
    return ::testing::AssertionSuccess();
}

inline size_t count_starting(const std::vector<std::string> &lines, const std::string &prefix) {
    size_t n = 0;
    for (const std::string &l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------------------
// Boxes

inline std::string name_of(const void *handle) { return host().handle_name(handle); }
inline std::string name_of(zhost::Box box) { return host().handle_name(box); }

inline zhost::Dict with_outputs(int64_t n) {
    zhost::Dict d;
    d.set_long("outputs", n);
    return d;
}

inline zhost::Box new_box(const zhost::Dict &saved = {}) {
    const auto made = host().box_new("dorvex2", saved);
    EXPECT_TRUE(made) << made.status.reason;
    return made.value;
}
inline zhost::Box new_box(int64_t outputs) { return new_box(with_outputs(outputs)); }

inline int64_t position(zhost::Box box) {
    const auto v = host().attr_get(box, "int");
    if (!v || v->size() != 1 || (*v)[0].kind != zhost::Value::Kind::Long) {
        ADD_FAILURE() << "attribute int is not one integer";
        return INT64_MIN;
    }
    return (*v)[0].l;
}

inline int64_t outputs(zhost::Box box) {
    const auto v = host().attr_get(box, "outputs");
    if (!v || v->size() != 1 || (*v)[0].kind != zhost::Value::Kind::Long) {
        ADD_FAILURE() << "attribute outputs is not one integer";
        return INT64_MIN;
    }
    return (*v)[0].l;
}

// The selection as the module and the host both see it: int holds k and the
// data inlet is aimed at outlet k.
inline ::testing::AssertionResult selected(zhost::Box box, int64_t k) {
    const int64_t p = position(box);
    if (p != k) return ::testing::AssertionFailure() << "position is " << p << ", expected " << k;
    const t_outlet *target = host().inlet_target(box, 1);
    const t_outlet *want = host().outlet_at(box, k);
    if (want == nullptr || target != want) {
        return ::testing::AssertionFailure() << "data inlet aimed at " << name_of(target) << ", expected outlet " << k
                                             << " (" << name_of(want) << ")";
    }
    return ::testing::AssertionSuccess();
}

// Puts the box in the state a sequence of "int" messages would, then forgets
// the trace, touches and notifications that this made.
// Every way of picking an outlet ends in the same calls: the selection (only
// when it changes), then one modified notification, then one redraw request.
inline std::vector<std::string> selection_trace(zhost::Box box, int64_t from, int64_t to) {
    const std::string x = name_of(box);
    std::vector<std::string> t;
    if (from != to) {
        t = {"inlet_to(" + name_of(host().inlet_at(box, 1)) + ", " + name_of(host().outlet_at(box, to)) + ")",
             "gensym(\"int\")", "object_attr_touch(" + x + ", \"int\")"};
    }
    t.push_back("object_notify(" + x + ", \"modified\", 0)");
    t.push_back("jbox_redraw(" + x + ")");
    return t;
}

inline void select(zhost::Box box, int64_t k) {
    host().send_long(box, 0, k);
    host().trace_clear();
    host().touches_take(box);
    host().notifications_take(box);
}

inline t_atom long_atom(int64_t v) {
    t_atom a{};
    a.type = ZELVO_TYPE_LONG;
    a.w.l = v;
    return a;
}

// ---------------------------------------------------------------------------
// Colours and painting

// Three distinct opaque colours, so that trace and pixels tell them apart.
const t_jrgba kBg{0.2, 0.4, 0.6, 1.0};
const t_jrgba kLine{1.0, 0.0, 0.0, 1.0};
const t_jrgba kContact{0.0, 1.0, 0.0, 1.0};
const std::string kBgText = "rgba(0.2, 0.4, 0.6, 1)";
const std::string kLineText = "rgba(1, 0, 0, 1)";
const std::string kContactText = "rgba(0, 1, 0, 1)";

inline std::vector<zhost::Value> colour_values(const t_jrgba &c) {
    return {zhost::atom_float(c.red), zhost::atom_float(c.green), zhost::atom_float(c.blue),
            zhost::atom_float(c.alpha)};
}

inline void set_colours(zhost::Box box) {
    ASSERT_TRUE(host().attr_set(box, "bgcolor", colour_values(kBg)));
    ASSERT_TRUE(host().attr_set(box, "color", colour_values(kLine)));
    ASSERT_TRUE(host().attr_set(box, "switchcolor", colour_values(kContact)));
}

inline t_patcherview *place(zhost::Box box, double w, double h) {
    t_patcherview *v = host().view_new();
    host().view_place(v, box, t_rect{0.0, 0.0, w, h});
    return v;
}

// A box with n outlets and the test colours, in a view of w x h; the trace
// starts empty.
inline zhost::Box placed_box(int64_t n, double w, double h, t_patcherview **view) {
    zhost::Box box = new_box(n);
    EXPECT_TRUE(box);
    set_colours(box);
    *view = place(box, w, h);
    host().trace_clear();
    host().touches_take(box);
    host().notifications_take(box);
    return box;
}

inline std::vector<std::string> paint_trace(zhost::Box box, t_patcherview *view) {
    host().trace_clear();
    host().paint(box, view);
    return host().trace_take();
}

// For each contact circle of a paint trace (every ellipse after the pivot's),
// the colour that was set last before it.
inline std::vector<std::string> contact_fills(const std::vector<std::string> &paint) {
    std::vector<std::string> fills;
    std::string colour;
    bool pivot_seen = false;
    static const std::regex source(R"(jgraphics_set_source_jrgba\([^,]+, (rgba\(.*\))\))");
    for (const std::string &l : paint) {
        std::smatch m;
        if (std::regex_match(l, m, source)) colour = m[1].str();
        else if (l.rfind("jgraphics_ellipse(", 0) == 0) {
            if (pivot_seen) fills.push_back(colour);
            pivot_seen = true;
        }
    }
    return fills;
}

inline std::vector<std::string> fills_with_highlight(int64_t n, int64_t highlighted) {
    std::vector<std::string> fills(static_cast<size_t>(n), kContactText);
    if (highlighted >= 0 && highlighted < n) fills[static_cast<size_t>(highlighted)] = kLineText;
    return fills;
}

// ---------------------------------------------------------------------------
// The fixture

// A fresh host with dorvex2 loaded, the trace on: what ext_main called is
// in definition_trace, and the trace starts empty.
class Dorvex2Test : public ztest::HostFixture {
protected:
    void SetUp() override {
        start(module_path(), true);
        ASSERT_TRUE(loaded) << loaded.reason;
    }
};

} // namespace dtest

#endif // DORVEX2_TESTS_FIXTURE_H
