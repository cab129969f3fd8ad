// attr_groups.h: the order in which the inspector shows a class's
// attributes. Only attributes with a label are shown. They are grouped by
// category in the order the categories first appear; the categories that
// hold a "basic" attribute come first, and within a category the basic
// attributes lead. Otherwise the class's own order is kept.
#ifndef ZELVO_VIEW_ATTR_GROUPS_H
#define ZELVO_VIEW_ATTR_GROUPS_H

#include "host_adapter.h"

#include <string>
#include <vector>

namespace zview {

struct Group {
    std::string category;
    std::vector<AttrSpec> attrs;
};
std::vector<Group> inspector_groups(const std::vector<AttrSpec> &attrs);

} // namespace zview

#endif
