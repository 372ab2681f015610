#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "keypoint_table.h"
#include "match_internal.h"
#include "search_pool.h"

namespace ruzade {
namespace {

constexpr uint32_t kMaxRatioDistance = 104858; // about 323.8 squared
// Searches handed to a thread at a time: enough to outweigh the hand-over.
constexpr uint32_t kSearchSlice = 32;

bool query_used_by_model(_VIZI_RuzadeMatchList* accepted, _VIZI_RuzadeModel* model,
                         const Keypoint* q) {
    for (_VIZI_RuzadeMatchList* m = accepted; m; m = m->next) {
        if (m->model != model)
            continue;
        for (uint32_t i = 0; i < m->num_pairs; ++i)
            if (m->pairs[i].query == q)
                return true;
    }
    return false;
}

// Drops correspondences the test rejects; returns how many went.
template <class Drop> uint32_t drop_votes(Cluster* c, Drop drop) {
    uint32_t removed = 0;
    for (VoteRecord** link = &c->records; *link;) {
        if (drop(*link)) {
            *link = (*link)->next;
            ++removed;
        } else {
            link = &(*link)->next;
        }
    }
    c->count -= std::min(c->count, removed);
    return removed;
}

// Whether a cluster that lost `removed` votes to earlier matches still goes on to verification:
// enough votes left, and no more than a fifth of them taken.
bool keeps_enough_votes(const Cluster& c, uint32_t removed, uint32_t min_keys) {
    return c.count >= min_keys && uint64_t(removed) * 100 <= uint64_t(c.count) * 20;
}

// What both ratio tests settle before any distance ratio: a missing neighbour or a checked
// distance beyond kMaxRatioDistance fails, and two neighbours from one merge group pass whatever
// their distances. Empty when the ratio decides.
std::optional<bool> ratio_pretest(const _VIZI_RuzadeKeypointLookupResult& nearest,
                                  const _VIZI_RuzadeKeypointLookupResult& other,
                                  uint32_t checked_distance, bool merging) {
    if (!nearest.keypoint || !other.keypoint)
        return false;
    if (checked_distance > kMaxRatioDistance)
        return false;
    if (merging) {
        auto* a = static_cast<_VIZI_RuzadeMergeEntry*>(nearest.datum);
        auto* b = static_cast<_VIZI_RuzadeMergeEntry*>(other.datum);
        if (a && b && a->head && a->head == b->head)
            return true;
    }
    return std::nullopt;
}

// Neighbours of one query keypoint: from the caller's table or a table search.
uint32_t find_neighbours(_VIZI_RuzadeDatabase* db, const Keypoint* q, uint32_t index, uint32_t k,
                         const _VIZI_RuzadeKeypointLookupOptions* lookup, const PipelineMode& mode,
                         uint32_t row_width, _VIZI_RuzadeKeypointLookupResult* out,
                         LookupScratch* scratch) {
    if (mode.neighbours) {
        // Rows are as wide as the caller made them, whatever count is read from each.
        const _VIZI_RuzadeKeypointLookupResult* row = mode.neighbours + size_t(index) * row_width;
        uint32_t n = 0;
        const uint32_t take = std::min(k, row_width);
        while (n < take && row[n].keypoint) {
            out[n] = row[n];
            ++n;
        }
        return n;
    }
    if (!db->table)
        return 0;
    return keypoint_table_lookup_with(db->table, q, k, out, lookup, scratch);
}

struct SearchedKey {
    Keypoint* key;
    uint32_t at; // place in the query list
};

// Neighbours of the keys to search, into their entries' rows. Once the table only needs reading,
// the searches after the first are shared among threads; each writes only its own rows, so the
// rows are the same for any number of threads.
void search_all(_VIZI_RuzadeDatabase* db, const _VIZI_RuzadeKeypointLookupOptions* lookup,
                const PipelineMode& mode, uint32_t k, uint32_t row_width, const SearchedKey* keys,
                uint32_t n, QueryEntry* entries, LookupScratch* scratch) {
    auto search = [&](uint32_t j, LookupScratch* s) {
        QueryEntry* e = &entries[keys[j].at];
        e->count =
            find_neighbours(db, keys[j].key, keys[j].at, k, lookup, mode, row_width, e->results, s);
    };
    uint32_t done = 0;
    // The first search builds the table if it has to, on this thread.
    if (n)
        search(done++, scratch);
    const uint32_t threads = std::min(search_threads(), (n - done) / kSearchSlice);
    std::vector<LookupScratch> more;
    if (threads > 1 && !mode.neighbours && keypoint_table_searchable(db->table)) {
        // Scratch made here, not on the helpers: the engine's allocator need not be thread safe.
        more = std::vector<LookupScratch>(threads - 1);
        bool ready = true;
        for (LookupScratch& s : more)
            ready = ready && lookup_scratch_reserve(db->table, lookup, &s);
        if (!ready)
            more.clear();
    }
    if (more.empty()) {
        for (; done < n; ++done)
            search(done, scratch);
        return;
    }
    run_sliced(n - done, threads, kSearchSlice, [&](uint32_t worker, uint32_t begin, uint32_t end) {
        LookupScratch* s = worker ? &more[worker - 1] : scratch;
        for (uint32_t j = begin; j < end; ++j)
            search(done + j, s);
    });
}

void collect_candidates(_VIZI_RuzadeDatabase* db, MatchWorkspace* ws,
                        _VIZI_RuzadeKeypointList* list, const _VIZI_RuzadeDatabaseMatchOptions& o,
                        const _VIZI_RuzadeKeypointLookupOptions* lookup, uint32_t k,
                        uint32_t row_width, QueryEntry* entries, const PipelineMode& mode) {
    const bool merging = database_merging(db);
    const float max_dip = static_cast<float>(o.max_dip);
    EnginePtr<SearchedKey> searched(engine_array<SearchedKey>(list->count));
    uint32_t num_searched = 0;
    if (searched) {
        uint32_t i = 0;
        for (_VIZI_RuzadeKeypointListEntry* le = list->first; le; le = le->next, ++i)
            if (le->keypoint->dip <= max_dip)
                searched.get()[num_searched++] = {le->keypoint, i};
    }
    LookupScratch scratch;
    if (searched)
        search_all(db, lookup, mode, k, row_width, searched.get(), num_searched, entries, &scratch);
    uint32_t i = 0;
    for (_VIZI_RuzadeKeypointListEntry* le = list->first; le; le = le->next, ++i) {
        QueryEntry* e = &entries[i];
        Keypoint* q = le->keypoint;
        e->used = 0;
        if (q->dip > max_dip) {
            e->count = 0;
            continue;
        }
        if (!searched)
            e->count = find_neighbours(db, q, i, k, lookup, mode, row_width, e->results, &scratch);
        _VIZI_RuzadeMergeEntry* new_merge = mode.new_entries ? &mode.new_entries[i] : nullptr;
        const _VIZI_RuzadeKeypointLookupResult* r = e->results;
        if (mode.second_pass) {
            if (o.max_dist_ratio != 0.0f) {
                const uint32_t m = std::min(e->count, o.num_neighbors);
                const double rr = double(o.max_dist_ratio) * double(o.max_dist_ratio);
                uint32_t j = 1;
                while (j < m &&
                       !(double(r[j].squared_distance) * rr > double(r[0].squared_distance)))
                    ++j;
                e->count = j < m ? j + 1 : 0;
            }
            if (o.insert_additional_keypoints) {
                for (uint32_t j = 0; j + 1 < e->count && r[j].keypoint; ++j)
                    cast_votes(ws, db, q, list->height, e, r[j], new_merge);
            } else if (second_pass_ratio_test(r, e->count, 0, merging, o.max_dist_ratio)) {
                cast_votes(ws, db, q, list->height, e, r[0], new_merge);
            }
            continue;
        }
        if (!o.insert_additional_keypoints) {
            if (ruzade_ratio_test(r, e->count, merging, o.max_dist_ratio))
                cast_votes(ws, db, q, list->height, e, r[0], new_merge);
        } else if (e->count >= 2) {
            const uint32_t tries = std::min(e->count - 1, 3u);
            for (uint32_t j = 0; j < tries && r[j].keypoint; ++j)
                if (ruzade_ratio_test(r + j, e->count - j, merging, o.max_dist_ratio))
                    cast_votes(ws, db, q, list->height, e, r[j], new_merge);
        }
    }
}

} // namespace

void default_match_options(_VIZI_RuzadeDatabaseMatchOptions* o) {
    *o = kDatabaseMatchOptionDefaults;
}

// The two ratio tests compare in opposite directions: this one accepts the nearest neighbour when
// it is clearly nearer than the last one, the second pass accepts the j-th when it is nearly as
// near as the nearest.
bool ruzade_ratio_test(const _VIZI_RuzadeKeypointLookupResult* r, uint32_t n, bool merging,
                       float ratio) {
    if (n < 2)
        return false;
    if (const std::optional<bool> settled =
            ratio_pretest(r[0], r[n - 1], r[0].squared_distance, merging))
        return *settled;
    const long double rr = static_cast<long double>(ratio);
    return static_cast<long double>(r[0].squared_distance) <=
           static_cast<long double>(r[n - 1].squared_distance) * rr * rr;
}

bool second_pass_ratio_test(const _VIZI_RuzadeKeypointLookupResult* r, uint32_t n, uint32_t j,
                            bool merging, float ratio) {
    if (n < 2 || j >= n)
        return false;
    if (const std::optional<bool> settled =
            ratio_pretest(r[0], r[j], r[j].squared_distance, merging))
        return *settled;
    const long double rr = static_cast<long double>(ratio);
    return static_cast<long double>(r[j].squared_distance) * rr * rr <=
           static_cast<long double>(r[0].squared_distance);
}

WorkspacePtr workspace_new() {
    return WorkspacePtr(
        static_cast<MatchWorkspace*>(vizi_ruzade_calloc(1, sizeof(MatchWorkspace))));
}

void workspace_free(MatchWorkspace* ws) {
    if (!ws)
        return;
    for (VoteBlock* b = ws->blocks; b;) {
        VoteBlock* next = b->next;
        vizi_ruzade_free(b);
        b = next;
    }
    vizi_ruzade_free(ws);
}

VoteRecord* workspace_take(MatchWorkspace* ws) {
    if (!ws->left) {
        auto* b = static_cast<VoteBlock*>(vizi_ruzade_malloc(sizeof(VoteBlock)));
        if (!b)
            return nullptr;
        b->next = ws->blocks;
        ws->blocks = b;
        ws->next_free = b->records;
        ws->left = kVotesPerBlock;
    }
    --ws->left;
    VoteRecord* v = ws->next_free++;
    v->serial = ws->taken++;
    return v;
}

VoteRecord* workspace_add(MatchWorkspace* ws, const VoteRecord& contents) {
    VoteRecord* v = workspace_take(ws);
    if (v) {
        const uint32_t serial = v->serial;
        *v = contents;
        v->serial = serial;
    }
    return v;
}

Found<_VIZI_RuzadeMatchList> ruzade_match_pipeline(_VIZI_RuzadeDatabase* db, MatchWorkspace* ws,
                                                   _VIZI_RuzadeKeypointList* list,
                                                   const _VIZI_RuzadeDatabaseMatchOptions* options,
                                                   const _VIZI_RuzadeKeypointLookupOptions* lookup,
                                                   uint32_t k, const PipelineMode& mode) {
    using Answer = Found<_VIZI_RuzadeMatchList>;
    const _VIZI_RuzadeDatabaseMatchOptions& o = *options;
    const uint32_t row_width = k;
    if (mode.neighbours && !o.insert_additional_keypoints)
        k = 2;
    k = std::min(k, kMaxNeighbours);
    if (!db->num_models || !list->count)
        return Answer::nothing();
    EnginePtr<QueryEntry> entries(engine_array<QueryEntry>(list->count));
    EnginePtr<_VIZI_RuzadeKeypointLookupResult> results(
        engine_array<_VIZI_RuzadeKeypointLookupResult>(size_t(list->count) * std::max(k, 1u)));
    if (!entries || !results)
        return Answer::no_memory();
    for (uint32_t i = 0; i < list->count; ++i)
        entries.get()[i].results = results.get() + size_t(i) * std::max(k, 1u);
    collect_candidates(db, ws, list, o, lookup, k, row_width, entries.get(), mode);

    EnginePtr<Cluster> clusters(engine_array<Cluster>(kMaxClusters));
    if (!clusters)
        return Answer::no_memory();
    const uint32_t nclusters = collect_clusters(ws, o.min_keys, clusters.get());

    _VIZI_RuzadeMatchList* accepted = nullptr; // newest first
    const bool claims = !o.allow_multiple && !mode.merge_search;
    for (uint32_t ci = 0; ci < std::min(nclusters, kMaxVerified); ++ci) {
        Cluster* c = &clusters.get()[ci];
        if (!c->records)
            continue;
        _VIZI_RuzadeModel* model = c->records->model;
        if (claims) {
            const uint32_t removed =
                drop_votes(c, [](const VoteRecord* v) { return v->entry && v->entry->used; });
            if (!keeps_enough_votes(*c, removed, o.min_keys))
                continue;
        } else if (mode.second_pass) {
            const uint32_t removed = drop_votes(c, [&](const VoteRecord* v) {
                return query_used_by_model(accepted, model, v->query);
            });
            if (!keeps_enough_votes(*c, removed, o.min_keys))
                continue;
        } else if (!o.allow_model_repeats) {
            bool seen = false;
            for (_VIZI_RuzadeMatchList* m = accepted; m && !seen; m = m->next)
                seen = m->model == model;
            if (seen)
                continue;
        }
        _VIZI_RuzadeMatchList* match =
            ruzade_verify_cluster(c, options, db, ws, list, entries.get(), mode);
        if (match) {
            match->next = accepted;
            accepted = match;
        }
    }
    _VIZI_RuzadeMatchList* result = nullptr;
    while (accepted) {
        _VIZI_RuzadeMatchList* next = accepted->next;
        accepted->next = result;
        result = accepted;
        accepted = next;
    }
    return {result, false};
}

Found<_VIZI_RuzadeMatchList> run_match(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeKeypointList* list,
                                       const _VIZI_RuzadeDatabaseMatchOptions* options, uint32_t k,
                                       const PipelineMode& mode) {
    if (!db || !list || !list->width || !list->height || !list->count)
        return Found<_VIZI_RuzadeMatchList>::nothing();
    _VIZI_RuzadeDatabaseMatchOptions o;
    if (options)
        o = *options;
    else
        default_match_options(&o);
    if (!options)
        k = o.num_neighbors;
    _VIZI_RuzadeKeypointLookupOptions lookup{o.max_check, o.max_squared_distance, o.queue_exponent};
    const WorkspacePtr ws = workspace_new();
    if (!ws)
        return Found<_VIZI_RuzadeMatchList>::no_memory();
    const Found<_VIZI_RuzadeMatchList> result =
        ruzade_match_pipeline(db, ws.get(), list, &o, mode.neighbours ? nullptr : &lookup, k, mode);
    // The vote records die with the workspace.
    for (_VIZI_RuzadeMatchList* m = result.value; m; m = m->next)
        m->vote_records = nullptr;
    return result;
}

} // namespace ruzade

using namespace ruzade;

extern "C" {

_VIZI_RuzadeMatchList* VIZI_ruzade_database_match(_VIZI_RuzadeDatabase* db,
                                                  _VIZI_RuzadeKeypointList* list,
                                                  const _VIZI_RuzadeDatabaseMatchOptions* options) {
    const uint32_t k =
        options ? options->num_neighbors : kDatabaseMatchOptionDefaults.num_neighbors;
    return run_match(db, list, options, k, PipelineMode{nullptr, nullptr, false, false}).value;
}

_VIZI_RuzadeMatchList*
VIZI_ruzade_database_external_match(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeKeypointList* list,
                                    uint32_t k, const _VIZI_RuzadeKeypointLookupResult* neighbours,
                                    const _VIZI_RuzadeDatabaseMatchOptions* options) {
    if (!neighbours || !k)
        return nullptr;
    _VIZI_RuzadeDatabaseMatchOptions o;
    if (options)
        o = *options;
    else
        default_match_options(&o);
    return run_match(db, list, &o, k, PipelineMode{nullptr, neighbours, false, false}).value;
}

void VIZI_ruzade_match_list_free_1(_VIZI_RuzadeMatchList* m) {
    if (!m)
        return;
    {
        RuzadeLockGuard guard(&keypoint_ref_lock);
        for (uint32_t i = 0; i < m->num_pairs; ++i) {
            keypoint_unref_locked(m->pairs[i].query);
            keypoint_unref_locked(m->pairs[i].model);
        }
    }
    vizi_ruzade_free(m->pairs);
    vizi_ruzade_free(m);
}

void VIZI_ruzade_match_list_free(_VIZI_RuzadeMatchList* m) {
    while (m) {
        _VIZI_RuzadeMatchList* next = m->next;
        VIZI_ruzade_match_list_free_1(m);
        m = next;
    }
}

} // extern "C"
