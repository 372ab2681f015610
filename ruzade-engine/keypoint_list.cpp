// Reference-counted keypoint lists: appending, identity order, release, and the selection and
// deletion of the keypoints inside a polygon.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine_internal.h"
#include "keypoint_polygon.h"

namespace {

struct EngineFree {
    void operator()(void* p) const { vizi_ruzade_free(p); }
};
template <typename T> using EngineArray = std::unique_ptr<T[], EngineFree>;

// Unlinks an entry and drops its keypoint; the caller holds the entry pool's lock.
void remove_entry_locked(_VIZI_RuzadeKeypointList* list, _VIZI_RuzadeKeypointListEntry* entry) {
    if (entry->prev != nullptr)
        entry->prev->next = entry->next;
    else
        list->first = entry->next;
    if (entry->next != nullptr)
        entry->next->prev = entry->prev;
    else
        list->last = entry->prev;
    keypoint_unref(entry->keypoint);
    pool_release_unlocked(&list_entry_pool, entry);
}

// Puts an entry holding `keypoint` at the end of the list (no reference is taken).
void link_last(_VIZI_RuzadeKeypointList* list, _VIZI_RuzadeKeypointListEntry* entry,
               _VIZI_RuzadeKeypoint* keypoint) {
    entry->prev = list->last;
    entry->next = nullptr;
    entry->keypoint = keypoint;
    if (list->last != nullptr)
        list->last->next = entry;
    else
        list->first = entry;
    list->last = entry;
    ++list->count;
}

// Bytes of a keypoint record that carry data: fixed fields, descriptor and squared magnitude.
uint32_t keypoint_record_bytes(_VIZI_RuzadeKeypointType type) {
    return 64u + descriptor_magnitude_offset(keypoint_descriptor_length(type)) + 4u;
}

} // namespace

extern "C" {

_VIZI_RuzadeKeypointList* VIZI_ruzade_keypoint_list_new(uint32_t width, uint32_t height,
                                                        _VIZI_RuzadeKeypointType type) {
    auto* list = static_cast<_VIZI_RuzadeKeypointList*>(
        vizi_ruzade_malloc(sizeof(_VIZI_RuzadeKeypointList)));
    if (list == nullptr)
        return nullptr;
    list->ref_count = 1;
    list->width = width;
    list->height = height;
    list->count = 0;
    list->type = type;
    list->first = nullptr;
    list->last = nullptr;
    return list;
}

// All n keypoints or nothing: a short list would be taken for a complete one. The pools' locks
// are taken once for the whole list (entries before keypoints, the order of release), and the
// records come from them in the order one append at a time would take them.
_VIZI_RuzadeKeypointList*
VIZI_ruzade_keypoint_list_new_with_uninitialized(uint32_t n, uint32_t width, uint32_t height,
                                                 _VIZI_RuzadeKeypointType type) {
    if (type >= kKeypointTypeCount)
        return nullptr;
    _VIZI_RuzadeKeypointList* list = VIZI_ruzade_keypoint_list_new(width, height, type);
    if (list == nullptr)
        return nullptr;
    bool complete = true;
    {
        RuzadeLockGuard entries(&list_entry_pool.lock);
        RuzadeLockGuard keypoints(&keypoint_pools[type].lock);
        for (uint32_t i = 0; i < n; ++i) {
            auto* kp = static_cast<_VIZI_RuzadeKeypoint*>(pool_take(&keypoint_pools[type]));
            if (kp == nullptr) {
                complete = false;
                break;
            }
            kp->ref_count = 1; // the list's
            kp->type = type;
            auto* entry = static_cast<_VIZI_RuzadeKeypointListEntry*>(pool_take(&list_entry_pool));
            if (entry == nullptr) {
                pool_release_unlocked(&keypoint_pools[type], kp);
                complete = false;
                break;
            }
            link_last(list, entry, kp);
        }
    }
    if (!complete || (n > 0 && !VIZI_ruzade_keypoint_list_finish(list))) {
        VIZI_ruzade_keypoint_list_unref(list);
        return nullptr;
    }
    return list;
}

_VIZI_RuzadeKeypointListEntry* VIZI_ruzade_keypoint_list_append(_VIZI_RuzadeKeypointList* list,
                                                                _VIZI_RuzadeKeypoint* keypoint) {
    auto* entry = static_cast<_VIZI_RuzadeKeypointListEntry*>(pool_alloc(&list_entry_pool));
    if (entry == nullptr)
        return nullptr;
    link_last(list, entry, keypoint);
    keypoint_ref(keypoint);
    return entry;
}

int VIZI_ruzade_keypoint_list_finish(_VIZI_RuzadeKeypointList* list) {
    // An empty list needs no array; as before, finishing it reports 0.
    if (list->count == 0)
        return 0;
    EngineArray<_VIZI_RuzadeKeypoint*> keypoints(static_cast<_VIZI_RuzadeKeypoint**>(
        vizi_ruzade_malloc(sizeof(_VIZI_RuzadeKeypoint*) * list->count)));
    if (!keypoints)
        return 0;
    uint32_t n = 0;
    for (auto* e = list->first; e != nullptr; e = e->next)
        keypoints[n++] = e->keypoint;
    std::sort(keypoints.get(), keypoints.get() + n,
              [](const _VIZI_RuzadeKeypoint* a, const _VIZI_RuzadeKeypoint* b) {
                  return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
              });
    n = 0;
    for (auto* e = list->first; e != nullptr; e = e->next)
        e->keypoint = keypoints[n++];
    return 1;
}

int VIZI_ruzade_keypoint_list_is_finished(const _VIZI_RuzadeKeypointList* list) {
    for (auto* e = list->first; e != nullptr && e->next != nullptr; e = e->next) {
        if (reinterpret_cast<uintptr_t>(e->keypoint) >
            reinterpret_cast<uintptr_t>(e->next->keypoint))
            return 0;
    }
    return 1;
}

uint32_t VIZI_ruzade_keypoint_list_get_size(const _VIZI_RuzadeKeypointList* list) {
    return list != nullptr ? list->count : 0;
}

void VIZI_ruzade_keypoint_list_ref(_VIZI_RuzadeKeypointList* list) {
    RuzadeLockGuard guard(&list_ref_lock);
    ++list->ref_count;
}

void VIZI_ruzade_keypoint_list_unref(_VIZI_RuzadeKeypointList* list) {
    if (list == nullptr)
        return;
    RuzadeLockGuard guard(&list_ref_lock);
    if (--list->ref_count != 0)
        return;
    {
        RuzadeLockGuard entries(&list_entry_pool.lock);
        RuzadeLockGuard refs(&keypoint_ref_lock);
        for (auto* e = list->first; e != nullptr;) {
            auto* next = e->next;
            keypoint_unref_locked(e->keypoint);
            pool_release_unlocked(&list_entry_pool, e);
            e = next;
        }
    }
    vizi_ruzade_free(list);
}

_VIZI_RuzadeKeypointList*
VIZI_ruzade_keypoint_list_select_polygon(const _VIZI_RuzadeKeypointList* list, uint32_t n,
                                         const double* points) {
    KeypointPolygon polygon;
    if (!polygon.build(n, points))
        return nullptr;
    EngineArray<uint8_t> inside;
    if (list->count > 0) {
        inside.reset(static_cast<uint8_t*>(vizi_ruzade_malloc(list->count)));
        if (!inside)
            return nullptr;
    }
    uint32_t inside_count = 0, i = 0;
    for (auto* e = list->first; e != nullptr; e = e->next, ++i) {
        inside[i] = static_cast<uint8_t>(polygon.contains(e->keypoint->x, e->keypoint->y));
        inside_count += inside[i];
    }
    _VIZI_RuzadeKeypointList* selected = VIZI_ruzade_keypoint_list_new_with_uninitialized(
        inside_count, list->width, list->height, list->type);
    if (selected == nullptr)
        return nullptr;
    auto* to = selected->first;
    i = 0;
    for (auto* e = list->first; e != nullptr && to != nullptr; e = e->next, ++i) {
        if (!inside[i])
            continue;
        _VIZI_RuzadeKeypoint* copy = to->keypoint;
        const _VIZI_RuzadeKeypointType type = copy->type;
        // Never copy more than either record holds, should a keypoint's type differ from the
        // list's.
        std::memcpy(
            copy, e->keypoint,
            std::min(keypoint_record_bytes(type), keypoint_record_bytes(e->keypoint->type)));
        copy->type = type;
        copy->ref_count = 1;
        to = to->next;
    }
    return selected;
}

uint32_t VIZI_ruzade_keypoint_list_delete_in_polygon(_VIZI_RuzadeKeypointList* list, uint32_t n,
                                                     const double* points) {
    RuzadeLockGuard guard(&polygon_removal_lock);
    KeypointPolygon polygon;
    if (!polygon.build(n, points) || list->count == 0)
        return 0;
    uint32_t removed = 0;
    for (auto* e = list->first; e != nullptr;) {
        auto* next = e->next;
        if (polygon.contains(e->keypoint->x, e->keypoint->y)) {
            RuzadeLockGuard entries(&list_entry_pool.lock);
            remove_entry_locked(list, e);
            ++removed;
        }
        e = next;
    }
    list->count -= removed;
    return removed;
}

} // extern "C"
