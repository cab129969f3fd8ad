// suggest.cpp: the nearest known name, by optimal string alignment distance.
#include "suggest.h"

#include <algorithm>

namespace sim {

namespace {

size_t distance(const std::string &a, const std::string &b) {
    // Three rows suffice for swaps of neighbours.
    std::vector<size_t> before(b.size() + 1), prev(b.size() + 1), row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({prev[j] + 1, row[j - 1] + 1, prev[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        before.swap(prev);
        prev.swap(row);
    }
    return prev[b.size()];
}

} // namespace

std::string nearest_name(const std::string &word, const std::vector<std::string> &names) {
    // Names are short; a long word is no typo of one, and costs nothing to skip.
    if (word.empty() || word.size() > 64) return {};
    const size_t limit = std::max<size_t>(1, word.size() / 3);
    std::string best;
    size_t best_distance = limit + 1;
    for (const std::string &n : names) {
        if (n.size() > word.size() + limit || n == word) continue;
        const size_t d = distance(word, n);
        if (d < best_distance) {
            best = n;
            best_distance = d;
        }
    }
    return best;
}

std::string did_you_mean(const std::string &word, const std::vector<std::string> &names) {
    const std::string n = nearest_name(word, names);
    return n.empty() ? std::string() : "; did you mean \"" + n + "\"?";
}

} // namespace sim
