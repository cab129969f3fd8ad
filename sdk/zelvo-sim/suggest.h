// suggest.h: the nearest known name to a mistyped one.
#ifndef ZELVO_SIM_SUGGEST_H
#define ZELVO_SIM_SUGGEST_H

#include <string>
#include <vector>

namespace sim {

// The name closest to word by edit distance (insertions, deletions,
// substitutions and swaps of neighbours), when it is close enough to be
// what was meant: at most a third of the word's letters, and at least one.
// "" when none is. Ties go to the first in names.
std::string nearest_name(const std::string &word, const std::vector<std::string> &names);
// "; did you mean "NAME"?" or "".
std::string did_you_mean(const std::string &word, const std::vector<std::string> &names);

} // namespace sim

#endif
