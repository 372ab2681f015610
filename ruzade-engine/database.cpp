#include <algorithm>
#include <cstdio>
#include <cstring>

#include "database_internal.h"
#include "keypoint_table.h"
#include "match_internal.h"

namespace ruzade {
namespace {

uint32_t list_keypoints(const _VIZI_RuzadeKeypointList* list, Keypoint** out) {
    uint32_t n = 0;
    for (const _VIZI_RuzadeKeypointListEntry* e = list->first; e; e = e->next)
        out[n++] = e->keypoint;
    return n;
}

// Takes an entry out of its merge group, fixing the group around it.
void merge_unlink(_VIZI_RuzadeMergeEntry* e) {
    _VIZI_RuzadeMergeEntry* head = e->head;
    if (!head)
        return;
    if (head == e) {
        _VIZI_RuzadeMergeEntry* n = e->next;
        if (n) {
            if (!n->next) {
                n->prev = n->next = n->head = nullptr;
            } else {
                n->prev = nullptr;
                for (_VIZI_RuzadeMergeEntry* m = n; m; m = m->next)
                    m->head = n;
            }
        }
    } else {
        if (e->prev)
            e->prev->next = e->next;
        if (e->next)
            e->next->prev = e->prev;
        if (!head->next)
            head->head = nullptr;
    }
    e->prev = e->next = e->head = nullptr;
}

_VIZI_RuzadeMergeEntry* find_merge_entry(_VIZI_RuzadeDatabase* db, const Keypoint* kp) {
    if (!db || !kp || !database_merging(db) || !db->table)
        return nullptr;
    _VIZI_RuzadeKeypointLookupResult r[4];
    uint32_t n = VIZI_ruzade_keypoint_table_lookup_exact(db->table, kp, 4, r);
    return n ? static_cast<_VIZI_RuzadeMergeEntry*>(r[0].datum) : nullptr;
}

struct ModelRange {
    _VIZI_RuzadeMergeEntry* first;
    _VIZI_RuzadeMergeEntry* end;
};

int datum_of_model(void* datum, void* arg) {
    auto* r = static_cast<ModelRange*>(arg);
    auto* e = static_cast<_VIZI_RuzadeMergeEntry*>(datum);
    return e >= r->first && e < r->end;
}

int datum_is(void* datum, void* arg) {
    return datum == arg;
}

// Orders the kept merge-search matches by one split-and-merge pass on their residuals.
_VIZI_RuzadeMatchList* order_by_residual(_VIZI_RuzadeMatchList* list) {
    return split_merge(
        list,
        [](const _VIZI_RuzadeMatchList* a, const _VIZI_RuzadeMatchList* b) {
            return a->residual <= b->residual ? -1 : 1;
        },
        false);
}

// The merge search: matches of the new keys against the database, strongest kept, in the order
// that decides each new key's group. The workspace stays alive for the caller to read votes.
_VIZI_RuzadeMatchList* merge_search(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeKeypointList* list,
                                    const _VIZI_RuzadeDatabaseAddOptions* add, uint32_t k,
                                    const _VIZI_RuzadeKeypointLookupResult* neighbours,
                                    _VIZI_RuzadeMergeEntry* entries, MatchWorkspace* ws) {
    _VIZI_RuzadeDatabaseMatchOptions o;
    default_match_options(&o);
    o.allow_multiple = 1;
    o.num_neighbors = k;
    o.min_keys = 10;
    o.max_dip = add->max_dip;
    o.max_check = add->merge_max_check;
    o.queue_exponent = add->merge_queue_exponent;
    o.location_tolerance = add->merge_location_tolerance;
    _VIZI_RuzadeKeypointLookupOptions lookup{o.max_check, o.max_squared_distance, o.queue_exponent};
    PipelineMode mode{entries, neighbours, true, false};
    _VIZI_RuzadeMatchList* all =
        ruzade_match_pipeline(db, ws, list, &o, neighbours ? nullptr : &lookup, o.num_neighbors,
                              mode)
            .value;
    uint32_t most = 0;
    for (_VIZI_RuzadeMatchList* m = all; m; m = m->next)
        most = std::max(most, m->num_pairs);
    _VIZI_RuzadeMatchList* kept = nullptr;
    _VIZI_RuzadeMatchList** tail = &kept;
    while (all) {
        _VIZI_RuzadeMatchList* m = all;
        all = m->next;
        m->next = nullptr;
        if (2 * m->num_pairs > most) {
            *tail = m;
            tail = &m->next;
        } else {
            VIZI_ruzade_match_list_free_1(m);
        }
    }
    return order_by_residual(kept);
}

// Links each new key into the group of the first kept match that pairs it.
void link_groups(_VIZI_RuzadeMatchList* kept) {
    for (_VIZI_RuzadeMatchList* m = kept; m; m = m->next) {
        for (auto* v = static_cast<VoteRecord*>(m->vote_records); v; v = v->next) {
            _VIZI_RuzadeMergeEntry* n = v->new_merge;
            _VIZI_RuzadeMergeEntry* e = v->merge;
            if (!n || !e || n->head || n == e)
                continue;
            if (_VIZI_RuzadeMergeEntry* h = e->head) {
                n->prev = h;
                n->next = h->next;
                if (h->next)
                    h->next->prev = n;
                h->next = n;
                n->head = h;
            } else {
                e->head = e;
                e->prev = nullptr;
                e->next = n;
                n->head = e;
                n->prev = e;
            }
        }
    }
}

// Adds a model (steps shared by the ordinary and the external add). On success the model is in
// the chain and its keys' data are in `data`; with `table_insert` they are also in the table.
_VIZI_RuzadeModel* add_model(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeKeypointList* list,
                             void* user_data, const _VIZI_RuzadeDatabaseAddOptions* options,
                             uint32_t k, const _VIZI_RuzadeKeypointLookupResult* neighbours,
                             bool table_insert, void** data_out) {
    const _VIZI_RuzadeDatabaseAddOptions& add = options ? *options : kDatabaseAddOptionDefaults;
    const uint32_t n = list->count;
    EnginePtr<Keypoint*> kps(engine_array<Keypoint*>(n));
    EnginePtr<void*> data(engine_array<void*>(n));
    if (!kps || !data)
        return nullptr;
    list_keypoints(list, kps.get());

    _VIZI_RuzadeMergeEntry* entries = nullptr;
    if (database_merging(db)) {
        entries = engine_zeroed<_VIZI_RuzadeMergeEntry>(n);
        if (!entries)
            return nullptr;
    }
    EnginePtr<_VIZI_RuzadeMergeEntry> entries_owner(entries);
    const bool table_has_keys =
        db->table ? VIZI_ruzade_keypoint_table_count(db->table) > 0 : db->num_keys > 0;
    const bool try_merge = entries && add.allow_merging && db->num_models > 0 && table_has_keys &&
                           (db->table || (k && neighbours));
    // Without memory for the merge search the model joins unmerged, as it would with merging off.
    WorkspacePtr ws;
    _VIZI_RuzadeMatchList* kept = nullptr;
    if (try_merge && (ws = workspace_new()) != nullptr) {
        for (uint32_t i = 0; i < n; ++i)
            entries[i].keypoint = kps.get()[i];
        kept = merge_search(db, list, &add, db->table ? add.num_neighbors : k, neighbours, entries,
                            ws.get());
    }

    auto* model = static_cast<_VIZI_RuzadeModel*>(vizi_ruzade_calloc(1, sizeof(_VIZI_RuzadeModel)));
    if (!model) {
        VIZI_ruzade_match_list_free(kept);
        return nullptr;
    }
    model->database = db;
    model->keypoints = list;
    model->user_data = user_data;
    model->merge_entries = entries;
    for (uint32_t i = 0; i < n; ++i) {
        if (entries) {
            entries[i].model = model;
            entries[i].keypoint = kps.get()[i];
            data.get()[i] = &entries[i];
        } else {
            data.get()[i] = model;
        }
    }
    if (table_insert && !keypoint_table_insert_many(db->table, n, kps.get(), data.get())) {
        // Nothing is linked yet: the database is as it was.
        VIZI_ruzade_match_list_free(kept);
        vizi_ruzade_free(model);
        return nullptr;
    }
    model->merge_entries = entries_owner.release(); // the model owns them from here on
    link_groups(kept);
    for (_VIZI_RuzadeMatchList* m = kept; m; m = m->next)
        m->vote_records = nullptr;
    ws.reset();
    VIZI_ruzade_keypoint_list_ref(list);
    if (db->last)
        db->last->next = model;
    else
        db->first = model;
    db->last = model;
    if (data_out)
        std::memcpy(data_out, data.get(), n * sizeof(void*));
    ++db->num_models;
    db->num_keys += n;
    VIZI_ruzade_match_list_free(kept);
    return model;
}

} // namespace

bool database_model_disabled(const _VIZI_RuzadeDatabase* db, const _VIZI_RuzadeModel* model) {
    for (int32_t i = 0; i < db->num_disabled; ++i)
        if (db->disabled[i] == model)
            return true;
    return false;
}

bool same_merge_group(const _VIZI_RuzadeDatabase* db, void* a, void* b) {
    if (!database_merging(db) || !a || !b)
        return false;
    auto* ea = static_cast<_VIZI_RuzadeMergeEntry*>(a);
    auto* eb = static_cast<_VIZI_RuzadeMergeEntry*>(b);
    return ea->head && ea->head == eb->head;
}

void MergeJoin::add(_VIZI_RuzadeMergeEntry* e) {
    _VIZI_RuzadeMergeEntry* g = e->head ? e->head : e;
    if (!target) {
        target = g;
        return;
    }
    if (g == target || g->head == target)
        return;
    _VIZI_RuzadeMergeEntry* last = g;
    for (_VIZI_RuzadeMergeEntry* m = g; m; m = m->next) {
        m->head = target;
        last = m;
    }
    last->next = target->next;
    if (target->next)
        target->next->prev = last;
    target->next = g;
    g->prev = target;
}

void MergeJoin::finish() {
    if (target)
        target->head = target;
}

} // namespace ruzade

using namespace ruzade;

extern "C" {

_VIZI_RuzadeDatabase* VIZI_ruzade_database_new(const _VIZI_RuzadeDatabaseNewOptions* options) {
    const _VIZI_RuzadeDatabaseNewOptions& o = options ? *options : kDatabaseNewOptionDefaults;
    auto* db =
        static_cast<_VIZI_RuzadeDatabase*>(vizi_ruzade_calloc(1, sizeof(_VIZI_RuzadeDatabase)));
    if (!db)
        return nullptr;
    db->flags = (o.supports_merging ? kDatabaseSupportsMerging : 0u) |
                (o.is_external ? kDatabaseExternal : 0u);
    if (!o.is_external) {
        _VIZI_RuzadeKeypointTableOptions to{o.feature_vector_length};
        db->table = VIZI_ruzade_keypoint_table_new(&to, db);
        if (!db->table) {
            vizi_ruzade_free(db);
            return nullptr;
        }
    }
    return db;
}

void VIZI_ruzade_database_destroy(_VIZI_RuzadeDatabase* db) {
    if (!db)
        return;
    for (_VIZI_RuzadeModel* m = db->first; m;) {
        _VIZI_RuzadeModel* next = m->next;
        if (db->destroyer)
            db->destroyer(m->user_data);
        VIZI_ruzade_keypoint_list_unref(m->keypoints);
        vizi_ruzade_free(m->merge_entries);
        vizi_ruzade_free(m);
        m = next;
    }
    VIZI_ruzade_keypoint_table_destroy(db->table);
    vizi_ruzade_free(db->disabled);
    vizi_ruzade_free(db);
}

void VIZI_ruzade_database_set_user_data_destroyer(_VIZI_RuzadeDatabase* db,
                                                  VIZI_RuzadeUserDataDestroyer destroyer) {
    if (db)
        db->destroyer = destroyer;
}

int VIZI_ruzade_database_maybe_rebuild(_VIZI_RuzadeDatabase* db) {
    if (!db || !db->table)
        return 0;
    return VIZI_ruzade_keypoint_table_maybe_refresh(db->table) != nullptr;
}

_VIZI_RuzadeModel* VIZI_ruzade_database_add(_VIZI_RuzadeDatabase* db,
                                            _VIZI_RuzadeKeypointList* list, void* user_data,
                                            const _VIZI_RuzadeDatabaseAddOptions* options) {
    if (!db || !list)
        return nullptr;
    if (db->flags & kDatabaseExternal) {
        std::printf("called database_add on external database.  not allowed\n");
        return nullptr;
    }
    if (!list->count)
        return nullptr;
    return add_model(db, list, user_data, options, 0, nullptr, true, nullptr);
}

_VIZI_RuzadeModel*
VIZI_ruzade_database_external_add(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeKeypointList* list,
                                  uint32_t k, const _VIZI_RuzadeKeypointLookupResult* neighbours,
                                  void* user_data, void** data_out,
                                  const _VIZI_RuzadeDatabaseAddOptions* options) {
    if (!db || !list)
        return nullptr;
    if (!(db->flags & kDatabaseExternal)) {
        std::printf("called database_external_add on non-external database.  not allowed\n");
        return nullptr;
    }
    if (!list->count)
        return nullptr;
    return add_model(db, list, user_data, options, std::min(k, kMaxNeighbours), neighbours, false,
                     data_out);
}

void VIZI_ruzade_database_remove(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeModel* model) {
    if (!db || !model || model->database != db)
        return;
    _VIZI_RuzadeKeypointList* list = model->keypoints;
    const uint32_t n = list->count;
    if (db->table) {
        if (model->merge_entries) {
            ModelRange range{model->merge_entries, model->merge_entries + n};
            for (uint32_t i = 0; i < n; ++i)
                VIZI_ruzade_keypoint_table_remove_pattern(
                    db->table, model->merge_entries[i].keypoint, datum_of_model, &range);
        } else {
            for (const _VIZI_RuzadeKeypointListEntry* e = list->first; e; e = e->next)
                VIZI_ruzade_keypoint_table_remove_pattern(db->table, e->keypoint, datum_is, model);
        }
    }
    if (model->merge_entries)
        for (uint32_t i = 0; i < n; ++i)
            merge_unlink(&model->merge_entries[i]);
    _VIZI_RuzadeModel** link = &db->first;
    _VIZI_RuzadeModel* prev = nullptr;
    while (*link && *link != model) {
        prev = *link;
        link = &(*link)->next;
    }
    if (*link)
        *link = model->next;
    if (db->last == model)
        db->last = prev;
    VIZI_ruzade_database_enable_model(db, model);
    --db->num_models;
    db->num_keys -= std::min(db->num_keys, n);
    VIZI_ruzade_keypoint_list_unref(list);
    vizi_ruzade_free(model->merge_entries);
    vizi_ruzade_free(model);
}

int VIZI_ruzade_database_disable_model(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeModel* model) {
    if (!db || !model)
        return 0;
    if (database_model_disabled(db, model))
        return 1;
    auto* grown = static_cast<_VIZI_RuzadeModel**>(vizi_ruzade_realloc(
        db->disabled, (size_t(db->num_disabled) + 1) * sizeof(_VIZI_RuzadeModel*)));
    if (!grown)
        return 0;
    db->disabled = grown;
    db->disabled[db->num_disabled++] = model;
    return 1;
}

void VIZI_ruzade_database_enable_model(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeModel* model) {
    if (!db)
        return;
    for (int32_t i = 0; i < db->num_disabled; ++i) {
        if (db->disabled[i] == model) {
            std::memmove(db->disabled + i, db->disabled + i + 1,
                         size_t(db->num_disabled - i - 1) * sizeof(_VIZI_RuzadeModel*));
            --db->num_disabled;
            return;
        }
    }
}

int VIZI_ruzade_database_check_neighbor_disabled(_VIZI_RuzadeDatabase* db, void* datum) {
    if (!db || !db->num_disabled)
        return 0;
    return database_model_disabled(db, datum_model(db, datum)) ? 1 : 0;
}

uint32_t VIZI_ruzade_database_keypoint_lookup(_VIZI_RuzadeDatabase* db,
                                              const _VIZI_RuzadeKeypoint* kp,
                                              const _VIZI_RuzadeKeypointLookupOptions* options,
                                              uint32_t k,
                                              _VIZI_RuzadeKeypointLookupResult* results) {
    if (!db || !db->table)
        return 0;
    const _VIZI_RuzadeKeypointLookupOptions o = options ? *options : default_lookup_options();
    uint32_t n = VIZI_ruzade_keypoint_table_lookup(db->table, kp, k, results, &o);
    for (uint32_t i = 0; i < n; ++i) {
        _VIZI_RuzadeModel* m = datum_model(db, results[i].datum);
        results[i].datum = m ? m->user_data : nullptr;
    }
    return n;
}

_VIZI_RuzadeModel* VIZI_ruzade_database_get_first(_VIZI_RuzadeDatabase* db) {
    return db ? db->first : nullptr;
}
uint32_t VIZI_ruzade_database_get_num_models(const _VIZI_RuzadeDatabase* db) {
    return db ? db->num_models : 0;
}
uint32_t VIZI_ruzade_database_get_num_keys(const _VIZI_RuzadeDatabase* db) {
    return db ? db->num_keys : 0;
}
uint32_t VIZI_ruzade_database_get_feature_vector_length(const _VIZI_RuzadeDatabase* db) {
    if (!db)
        return 0;
    return db->table ? VIZI_ruzade_keypoint_table_get_feature_vector_length(db->table) : 128;
}
_VIZI_RuzadeKeypointType VIZI_ruzade_database_get_keypoint_type(const _VIZI_RuzadeDatabase* db) {
    uint32_t len = VIZI_ruzade_database_get_feature_vector_length(db);
    return len == 128 ? 1 : len == 36 ? 2 : 3;
}

_VIZI_RuzadeModel* VIZI_ruzade_model_get_next(_VIZI_RuzadeModel* m) {
    return m ? m->next : nullptr;
}
_VIZI_RuzadeDatabase* VIZI_ruzade_model_get_database(_VIZI_RuzadeModel* m) {
    return m ? m->database : nullptr;
}
void* VIZI_ruzade_model_get_user_data(_VIZI_RuzadeModel* m) {
    return m ? m->user_data : nullptr;
}
_VIZI_RuzadeKeypointList* VIZI_ruzade_model_get_keypoints(_VIZI_RuzadeModel* m) {
    if (!m)
        return nullptr;
    VIZI_ruzade_keypoint_list_ref(m->keypoints);
    return m->keypoints;
}

void VIZI_ruzade_database_merge_keys(_VIZI_RuzadeDatabase* db, uint32_t count,
                                     _VIZI_RuzadeKeypoint* const* keypoints) {
    if (!db || !keypoints || !database_merging(db) || !db->table)
        return;
    MergeJoin join;
    for (uint32_t i = 0; i < count; ++i) {
        _VIZI_RuzadeKeypointLookupResult r[4];
        uint32_t n = VIZI_ruzade_keypoint_table_lookup_exact(db->table, keypoints[i], 4, r);
        for (uint32_t j = 0; j < n; ++j)
            join.add(static_cast<_VIZI_RuzadeMergeEntry*>(r[j].datum));
    }
    join.finish();
}

_VIZI_RuzadeKeypoint* VIZI_ruzade_database_merge_key_next(_VIZI_RuzadeDatabase* db,
                                                          const _VIZI_RuzadeKeypoint* kp) {
    _VIZI_RuzadeMergeEntry* e = find_merge_entry(db, kp);
    return e && e->next ? e->next->keypoint : nullptr;
}

_VIZI_RuzadeKeypoint* VIZI_ruzade_database_merge_key_prev(_VIZI_RuzadeDatabase* db,
                                                          const _VIZI_RuzadeKeypoint* kp) {
    _VIZI_RuzadeMergeEntry* e = find_merge_entry(db, kp);
    return e && e->prev ? e->prev->keypoint : nullptr;
}

uint32_t VIZI_new_merge_key_list_for_keypoint(_VIZI_RuzadeDatabase* db,
                                              const _VIZI_RuzadeKeypoint* kp,
                                              _VIZI_RuzadeKeypoint*** array_out) {
    if (!array_out)
        return 0;
    *array_out = nullptr;
    _VIZI_RuzadeMergeEntry* e = find_merge_entry(db, kp);
    if (!e || !e->head)
        return 0;
    uint32_t n = 0;
    for (_VIZI_RuzadeMergeEntry* m = e->head; m; m = m->next)
        ++n;
    auto* arr = engine_array<_VIZI_RuzadeKeypoint*>(n);
    if (!arr)
        return 0;
    n = 0;
    for (_VIZI_RuzadeMergeEntry* m = e->head; m; m = m->next)
        arr[n++] = m->keypoint;
    *array_out = arr;
    return n;
}

void VIZI_delete_merge_key_list_for_keypoint(_VIZI_RuzadeKeypoint*** array) {
    if (!array)
        return;
    vizi_ruzade_free(*array);
    *array = nullptr;
}

} // extern "C"
