// saved_state.h: a box's saved state as a script writes it (KEY=VALUE
// words or a JSON object), read strictly and checked against the class, and
// the attribute values that set gives, checked the same way.
#ifndef ZELVO_SIM_SAVED_STATE_H
#define ZELVO_SIM_SAVED_STATE_H

#include "script.h"
#include "zelvo_host.h"

#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Reads a JSON object of saved state with the host's one codec
// (zhost::saved_state_from_json): members that are each a number, a string
// or an array of them; integers outside 64 bits refused, as in the script's
// words; floats finite. Throws ScriptError (line 0) with the byte position
// and an excerpt for malformed text, and with the member's path
// ("color"[2]) and the codec's reason for a value it refuses.
zhost::Dict saved_state_from_json(std::string_view text);

// Reads KEY=V[,V...] words; throws ScriptError (line 0).
zhost::Dict saved_state_from_words(const std::vector<Word> &words);

// The class's attribute of that name, or null.
const zhost::AttrInfo *find_attr(const zhost::ClassInfo &c, const std::string &name);

// Why these values cannot be the attribute's, or "" when they can: each
// attribute takes exactly its number of elements (any number for size 0),
// numbers of either kind (integers or floats, passed on as they are) for
// the integer and float types, and symbols for symbol.
std::string attr_values_fault(const zhost::AttrInfo &a, const std::vector<zhost::Value> &values);

// Checks every key of the saved state against the class's attributes, and
// every value; throws ScriptError (line 0) at the first fault.
void check_saved_state(const zhost::ClassInfo &c, const zhost::Dict &saved);

// Why the values of the saved state's attributes cannot be theirs, or ""
// when they can: the check of attr_values_fault for every key that names an
// attribute of the class. For the saved state a class's stdargs made of
// legacy box arguments, which may hold keys of the class's own.
std::string attribute_values_fault(const zhost::ClassInfo &c, const zhost::Dict &saved);

} // namespace sim

#endif
