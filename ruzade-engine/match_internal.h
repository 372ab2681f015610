// The matching pipeline's private records: workspace, votes, query entries, clusters.
#pragma once

#include <cstdint>

#include "database_internal.h"
#include "match_support.h"

namespace ruzade {

struct QueryEntry;

struct VoteRecord {
    Keypoint* query;
    QueryEntry* entry;
    Keypoint* model_keypoint;
    _VIZI_RuzadeModel* model;
    _VIZI_RuzadeMergeEntry* merge;     // merge entry of the model keypoint, merging databases only
    _VIZI_RuzadeMergeEntry* new_merge; // the new key's entry in a merge search
    uint32_t extended;                 // 1 when added by extension
    uint32_t key;                      // bin key; kExtensionKey for extension records
    VoteRecord* next;
    // Place in the order the run cast or added its records: where "record identity" breaks a
    // tie, this does, so that no result depends on where the allocator put a block.
    uint32_t serial;
};

constexpr uint32_t kExtensionKey = 123456;
constexpr uint32_t kHashBuckets = 10001;
constexpr uint32_t kVotesPerBlock = 1024;
constexpr uint32_t kMaxNeighbours = 63;
constexpr uint32_t kMaxClusters = 2000;
constexpr uint32_t kMaxVerified = 500;

struct VoteBlock {
    VoteBlock* next;
    VoteRecord records[kVotesPerBlock];
};

struct MatchWorkspace {
    VoteRecord* buckets[kHashBuckets];
    VoteBlock* blocks;
    VoteRecord* next_free;
    uint32_t left;
    uint32_t total_votes;
    uint32_t taken; // records handed out so far; the next one's serial
};

struct QueryEntry {
    uint32_t used;
    uint32_t count;
    _VIZI_RuzadeKeypointLookupResult* results; // room for the run's neighbour count (at most 63)
};

struct Cluster {
    uint32_t count;
    VoteRecord* records;
};

// Which variant of the pipeline runs.
struct PipelineMode {
    _VIZI_RuzadeMergeEntry* new_entries;                // merge search: the new keys' entries
    const _VIZI_RuzadeKeypointLookupResult* neighbours; // caller's neighbour table, rows of k
    bool merge_search;
    bool second_pass;
};

// Workspace made zeroed (null without memory); released with its vote blocks.
void workspace_free(MatchWorkspace* ws);
struct WorkspaceFree {
    void operator()(MatchWorkspace* ws) const { workspace_free(ws); }
};
using WorkspacePtr = std::unique_ptr<MatchWorkspace, WorkspaceFree>;
WorkspacePtr workspace_new();
// A record of the workspace, its serial set (null without memory).
VoteRecord* workspace_take(MatchWorkspace* ws);
// A record with the given contents and the next serial (null without memory).
VoteRecord* workspace_add(MatchWorkspace* ws, const VoteRecord& contents);

// Null: no match, or no memory for the search (then out_of_memory is set).
Found<_VIZI_RuzadeMatchList> ruzade_match_pipeline(_VIZI_RuzadeDatabase* db, MatchWorkspace* ws,
                                                   _VIZI_RuzadeKeypointList* list,
                                                   const _VIZI_RuzadeDatabaseMatchOptions* options,
                                                   const _VIZI_RuzadeKeypointLookupOptions* lookup,
                                                   uint32_t k, const PipelineMode& mode);

// Runs the pipeline with a fresh workspace; vote links of the returned records are cleared.
Found<_VIZI_RuzadeMatchList> run_match(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeKeypointList* list,
                                       const _VIZI_RuzadeDatabaseMatchOptions* options, uint32_t k,
                                       const PipelineMode& mode);

// Second-pass entry: the checks and defaults of the ordinary match, the second-pass pipeline.
_VIZI_RuzadeMatchList* ruzade_match_second_pipeline(const _VIZI_RuzadeDatabaseMatchOptions* options,
                                                    _VIZI_RuzadeKeypointList* list,
                                                    _VIZI_RuzadeDatabase* db);
// Orders a list by pairs, strongest first, numbering the groups of overlapping matches.
_VIZI_RuzadeMatchList* ruzade_group_overlapping(_VIZI_RuzadeMatchList* list);

void default_match_options(_VIZI_RuzadeDatabaseMatchOptions* o);

bool ruzade_ratio_test(const _VIZI_RuzadeKeypointLookupResult* results, uint32_t n, bool merging,
                       float ratio);
bool second_pass_ratio_test(const _VIZI_RuzadeKeypointLookupResult* results, uint32_t n, uint32_t j,
                            bool merging, float ratio);

// Hough voting and clustering.
void cast_votes(MatchWorkspace* ws, const _VIZI_RuzadeDatabase* db, Keypoint* query,
                uint32_t query_height, QueryEntry* entry,
                const _VIZI_RuzadeKeypointLookupResult& result, _VIZI_RuzadeMergeEntry* new_merge);
// Fills clusters (room for kMaxClusters), strongest first; returns how many.
uint32_t collect_clusters(MatchWorkspace* ws, uint32_t min_keys, Cluster* clusters);

// Merge sort of a vote chain by cmp(a, b) < 0.
template <class Cmp> VoteRecord* sort_votes(VoteRecord* list, Cmp cmp);

// Verification.
_VIZI_RuzadeMatchList* ruzade_verify_cluster(Cluster* cluster,
                                             const _VIZI_RuzadeDatabaseMatchOptions* options,
                                             _VIZI_RuzadeDatabase* db, MatchWorkspace* ws,
                                             _VIZI_RuzadeKeypointList* list, QueryEntry* entries,
                                             const PipelineMode& mode);
float ruzade_singular_ratio(const float m[4]);

// Same model position / merge-group helpers used by voting and extension.
bool same_merge_group(const _VIZI_RuzadeDatabase* db, void* a, void* b);

// Deals a chain alternately onto two chains (each thereby reversed), sorts each when `recurse`
// is set, and merges them, taking the first chain's head when cmp(a, b) < 0.
template <class Node, class Cmp> Node* split_merge(Node* list, Cmp cmp, bool recurse) {
    if (!list || !list->next)
        return list;
    Node* a = nullptr;
    Node* b = nullptr;
    bool first = true;
    while (list) {
        Node* next = list->next;
        Node*& side = first ? a : b;
        list->next = side;
        side = list;
        first = !first;
        list = next;
    }
    if (recurse) {
        a = split_merge(a, cmp, true);
        b = split_merge(b, cmp, true);
    }
    Node* head = nullptr;
    Node** tail = &head;
    while (a && b) {
        Node*& pick = cmp(a, b) < 0 ? a : b;
        *tail = pick;
        tail = &pick->next;
        pick = pick->next;
    }
    *tail = a ? a : b;
    return head;
}

template <class Cmp> VoteRecord* sort_votes(VoteRecord* list, Cmp cmp) {
    return split_merge(list, cmp, true);
}

} // namespace ruzade
