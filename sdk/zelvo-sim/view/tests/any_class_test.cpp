// any_class_test.cpp: the window's core on a module of two classes, not
// dorvex2: both are played, shown and inspected from what they register.
#include "host_adapter.h"
#include "session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace zview {
namespace {

TEST(ViewAnyClass, BoxesOfEitherClassAreShownAndInspected) {
    ASSERT_EQ(host::start(TWO_CLASSES_MODULE), "");
    {
        std::ostringstream out, err;
        sim::Options options;
        options.out_dir = ""; // nothing is rendered
        Session session(out, err, options);
        session.play("box c counter count=2\nbox p pair gain=1\nbang c\n");
        const std::vector<ShownBox> &boxes = session.scene().boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].name, "c");
        EXPECT_EQ(boxes[0].cls, "counter");
        EXPECT_EQ(boxes[1].cls, "pair");
        EXPECT_EQ(boxes[1].kind, BoxKind::Module);
        EXPECT_NE(out.str().find("c: bang -> value 3 (modified)\n"), std::string::npos) << out.str();
        // A line the window plays reaches a box of either class.
        EXPECT_TRUE(session.run("set p label hi"));
        EXPECT_FALSE(session.run("set p count 1")); // pair has no count
        EXPECT_NE(err.str().find("pair has no attribute \"count\""), std::string::npos) << err.str();
        std::vector<std::string> pair_attrs;
        for (const AttrSpec &a : host::class_attrs("pair")) pair_attrs.push_back(a.name);
        EXPECT_NE(std::find(pair_attrs.begin(), pair_attrs.end(), "gain"), pair_attrs.end());
        EXPECT_NE(std::find(pair_attrs.begin(), pair_attrs.end(), "label"), pair_attrs.end());
    }
    host::stop();
}

TEST(ViewAnyClass, AModuleOfNoBoxClassIsRefused) {
    EXPECT_NE(host::start(HOST_LIBRARY), "");
    host::stop();
}

} // namespace
} // namespace zview
