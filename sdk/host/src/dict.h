// dict.h: the host's dictionary handles, and atoms made of values and back
// (dict.cpp). Used by creation from saved state, stdargs and the atom
// functions' callers.
#ifndef ZHOST_DICT_H
#define ZHOST_DICT_H

#include "handles.h"
#include "zelvo.h"
#include "zelvo_host.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zhost::detail {

struct DictRec {
    void *handle = nullptr;
    std::vector<std::pair<t_symbol *, std::vector<t_atom>>> entries;
};
DictRec *dict_new(HostState &s, const Dict &d);
void dict_free(HostState &s, DictRec *d);
DictRec *dict_of(const Handles &h, const void *p); // a live dictionary, or null
Dict dict_export(HostState &s, const DictRec *d);
std::vector<t_atom> atoms_of(const std::vector<Value> &values);
void atoms_into(const Value *values, size_t n, t_atom *out); // out holds n atoms
Value value_of(HostState &s, const t_atom &a);
std::vector<Value> values_of(HostState &s, int64_t argc, const t_atom *argv);
int64_t atom_long_impl(const t_atom *a);
double atom_float_impl(const t_atom &a, bool *is_number);
DictRec *dictionaryarg_impl(const Handles &h, int64_t argc, const t_atom *argv);
void dicts_reset(HostState &s);

} // namespace zhost::detail

#endif // ZHOST_DICT_H
