#pragma once

#include <ruzade/ruzade.h>

#include <cstdint>
#include <cstring>

namespace Vudaviz {

// Copies of the leading fields of engine records behind opaque handles.
inline _VIZI_RuzadeKeypointListFields engine_list_fields(const _VIZI_RuzadeKeypointList* list) {
    _VIZI_RuzadeKeypointListFields fields;
    std::memcpy(&fields, list, sizeof fields);
    return fields;
}

inline _VIZI_RuzadeKeypointFields engine_keypoint_fields(const _VIZI_RuzadeKeypoint* keypoint) {
    _VIZI_RuzadeKeypointFields fields;
    std::memcpy(&fields, keypoint, sizeof fields);
    return fields;
}

inline _VIZI_RuzadeKeypointListEntryFields
engine_entry_fields(const _VIZI_RuzadeKeypointListEntry* entry) {
    _VIZI_RuzadeKeypointListEntryFields fields;
    std::memcpy(&fields, entry, sizeof fields);
    return fields;
}

// Calls visit(keypoint handle, fields) for each keypoint in list order until it answers false.
template <class Visit>
void for_each_engine_keypoint(const _VIZI_RuzadeKeypointList* list, Visit visit) {
    for (const _VIZI_RuzadeKeypointListEntry* entry = engine_list_fields(list).first;
         entry != nullptr;) {
        const _VIZI_RuzadeKeypointListEntryFields e = engine_entry_fields(entry);
        if (!visit(e.keypoint, engine_keypoint_fields(e.keypoint)))
            return;
        entry = e.next;
    }
}

} // namespace Vudaviz
