// Model database records. Private to the engine; the file formats read and build them.
#pragma once

#include <cstdint>

#include "ruzade/ruzade.h"

extern "C" {

struct _VIZI_RuzadeMergeEntry;

enum : uint32_t {
    kDatabaseSupportsMerging = 1u,
    kDatabaseExternal = 2u,
};

struct _VIZI_RuzadeDatabase {
    uint32_t flags; // kDatabaseSupportsMerging, kDatabaseExternal
    uint32_t num_keys;
    uint32_t num_models;
    _VIZI_RuzadeModel* first;
    _VIZI_RuzadeModel* last;
    _VIZI_RuzadeKeypointTable* table; // null in an external database
    int32_t num_disabled;
    _VIZI_RuzadeModel** disabled; // in order of disabling
    VIZI_RuzadeUserDataDestroyer destroyer;
};

struct _VIZI_RuzadeModel {
    _VIZI_RuzadeDatabase* database;
    _VIZI_RuzadeKeypointList* keypoints; // one reference held by the model
    void* user_data;
    _VIZI_RuzadeModel* next;
    _VIZI_RuzadeMergeEntry* merge_entries; // one per key in list order; null without merging
};

// A key's place in its merge group. A group is a doubly linked chain whose first member is the
// head; every member points to the head; an entry in no group has all three links null.
struct _VIZI_RuzadeMergeEntry {
    _VIZI_RuzadeModel* model;
    _VIZI_RuzadeKeypoint* keypoint;
    _VIZI_RuzadeMergeEntry* prev;
    _VIZI_RuzadeMergeEntry* next;
    _VIZI_RuzadeMergeEntry* head;
};

} // extern "C"

namespace ruzade {

inline bool database_merging(const _VIZI_RuzadeDatabase* db) {
    return (db->flags & kDatabaseSupportsMerging) != 0;
}

// The model behind a table datum: a merge entry in a merging database, else the model itself.
inline _VIZI_RuzadeModel* datum_model(const _VIZI_RuzadeDatabase* db, void* datum) {
    if (!datum)
        return nullptr;
    return database_merging(db) ? static_cast<_VIZI_RuzadeMergeEntry*>(datum)->model
                                : static_cast<_VIZI_RuzadeModel*>(datum);
}

// Joins the groups of the entries given, in turn, into the group of the first: each later group
// is spliced in right after the first group's head.
struct MergeJoin {
    _VIZI_RuzadeMergeEntry* target = nullptr;
    void add(_VIZI_RuzadeMergeEntry* entry);
    void finish();
};

bool database_model_disabled(const _VIZI_RuzadeDatabase* db, const _VIZI_RuzadeModel* model);

// Inserts into the table, reporting a failure (the exported insert cannot).
bool keypoint_table_insert_checked(_VIZI_RuzadeKeypointTable* table, _VIZI_RuzadeKeypoint* keypoint,
                                   void* datum);

// Inserts n keys with their data, all or none.
bool keypoint_table_insert_many(_VIZI_RuzadeKeypointTable* table, uint32_t n,
                                _VIZI_RuzadeKeypoint* const* keypoints, void* const* data);

} // namespace ruzade
