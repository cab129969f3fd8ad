// attr_groups.cpp: grouping and ordering the inspector's attributes.
#include "attr_groups.h"

#include <algorithm>

namespace zview {

std::vector<Group> inspector_groups(const std::vector<AttrSpec> &attrs) {
    std::vector<Group> groups;
    for (const AttrSpec &a : attrs) {
        if (a.label.empty()) continue; // the host's own and the unlabelled ones are not for people
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group &x) { return x.category == a.category; });
        if (g == groups.end()) {
            groups.push_back({a.category, {}});
            g = groups.end() - 1;
        }
        g->attrs.push_back(a);
    }
    const auto basic = [](const AttrSpec &a) { return a.basic; };
    std::stable_partition(groups.begin(), groups.end(),
                          [&](const Group &g) { return std::any_of(g.attrs.begin(), g.attrs.end(), basic); });
    for (Group &g : groups) std::stable_partition(g.attrs.begin(), g.attrs.end(), basic);
    return groups;
}

} // namespace zview
