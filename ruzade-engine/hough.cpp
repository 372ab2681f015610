#include <algorithm>
#include <cmath>

#include "match_internal.h"

namespace ruzade {
namespace {

uint32_t bin_key(int32_t x, int32_t y, uint32_t orientation, int32_t scale) {
    return (uint32_t(x) & 0x3FFu) << 11 | (uint32_t(y) & 0x3FFu) << 21 |
           (uint32_t(scale) & 0x1Fu) << 6 | (orientation & 0x3Fu);
}

// floor() as a bin index; values beyond any real bin are clamped instead of overflowing.
int32_t to_bin(double v) {
    double f = std::floor(v);
    if (!(f > -1e9))
        return -1000000000;
    if (f > 1e9)
        return 1000000000;
    return static_cast<int32_t>(f);
}

int32_t sign_extend5(int32_t v) {
    v &= 0x1F;
    return v >= 16 ? v - 32 : v;
}

void vote_pose(MatchWorkspace* ws, Keypoint* q, uint32_t query_height, QueryEntry* entry,
               Keypoint* m, _VIZI_RuzadeModel* model, _VIZI_RuzadeMergeEntry* merge,
               _VIZI_RuzadeMergeEntry* new_merge) {
    if (!(q->scale > 0.0f) || !(m->scale > 0.0f))
        return;
    const _VIZI_RuzadeKeypointList* ml = model->keypoints;
    const float w = static_cast<float>(ml->width), h = static_cast<float>(ml->height);
    const float dtheta = q->orientation - m->orientation;
    const float c = std::cos(dtheta), s = std::sin(dtheta);
    const float sigma = q->scale / m->scale;
    const float l = static_cast<float>(std::log(sigma) / std::log(2.0f));

    int32_t scale_bins[2];
    scale_bins[0] = to_bin((l - 0.165f) * 0.9090909090909091);
    scale_bins[1] = to_bin((l + 0.165f) * 0.9090909090909091);
    const int nscale = scale_bins[0] == scale_bins[1] ? 1 : 2;

    uint32_t ori_bins[2];
    ori_bins[0] = uint32_t((to_bin((dtheta - 0.07853982f) * 1.9098593171027443) + 24) % 12);
    ori_bins[1] = uint32_t((to_bin((dtheta + 0.07853982f) * 1.9098593171027443) + 24) % 12);
    const int nori = ori_bins[0] == ori_bins[1] ? 1 : 2;

    const float a = m->x - w / 2, b = h / 2 - m->y;
    const float cx = q->x - sigma * (a * c - b * s);
    const float cy = (static_cast<float>(query_height) - q->y) - sigma * (a * s + b * c);
    const float size = std::max(w, h);

    for (int si = 0; si < nscale; ++si) {
        const int32_t sb = sign_extend5(scale_bins[si]);
        const float bin = static_cast<float>(0.3f * size * std::pow(2.0, 1.1 * sb));
        const float margin = static_cast<float>(0.15 * bin);
        const float inv = static_cast<float>(1.0 / bin);
        int32_t xb[2] = {to_bin((cx - margin) * inv), to_bin((cx + margin) * inv)};
        int32_t yb[2] = {to_bin((cy - margin) * inv), to_bin((cy + margin) * inv)};
        const int nx = xb[0] == xb[1] ? 1 : 2, ny = yb[0] == yb[1] ? 1 : 2;
        for (int xi = 0; xi < nx; ++xi)
            for (int yi = 0; yi < ny; ++yi)
                for (int oi = 0; oi < nori; ++oi) {
                    const uint32_t key = bin_key(xb[xi], yb[yi], ori_bins[oi], scale_bins[si]);
                    VoteRecord* v = workspace_add(ws, {q, entry, m, model, merge, new_merge, 0, key,
                                                       ws->buckets[key % kHashBuckets], 0});
                    if (!v)
                        return;
                    ws->buckets[key % kHashBuckets] = v;
                    ++ws->total_votes;
                }
    }
}

int compare_ptr(const void* a, const void* b) {
    auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

int compare_serial(const VoteRecord* a, const VoteRecord* b) {
    return a->serial < b->serial ? -1 : a->serial > b->serial ? 1 : 0;
}

// Query keypoints in the order of the query list: their entries lie in one array in that order.
int compare_query_place(const VoteRecord* a, const VoteRecord* b) {
    return compare_ptr(a->entry, b->entry);
}

// One-to-one correspondences of a group; returns how many records it removed. Addresses only
// bring equal keys together here: which records stay, and their order, follow from the query
// list, the descriptor distances and the order the votes were cast.
uint32_t deduplicate(VoteRecord** group) {
    uint32_t removed = 0;
    VoteRecord* list = sort_votes(*group, [](const VoteRecord* a, const VoteRecord* b) {
        if (int c = compare_ptr(a->model_keypoint, b->model_keypoint))
            return c;
        if (int c = compare_ptr(a->model, b->model))
            return c;
        if (int c = compare_ptr(a->query, b->query))
            return c;
        return compare_serial(a, b);
    });
    VoteRecord* kept = nullptr;
    VoteRecord** tail = &kept;
    while (list) {
        VoteRecord* run_end = list->next;
        bool one_query = true;
        while (run_end && run_end->model_keypoint == list->model_keypoint &&
               run_end->model == list->model) {
            one_query = one_query && run_end->query == list->query;
            run_end = run_end->next;
        }
        if (!list->model_keypoint) {
            for (VoteRecord* v = list; v != run_end; v = v->next) {
                *tail = v;
                tail = &v->next;
            }
        } else if (one_query) {
            // The earliest cast of the run stays (the run is in serial order).
            *tail = list;
            tail = &list->next;
            for (VoteRecord* v = list->next; v != run_end; v = v->next)
                ++removed;
        } else {
            for (VoteRecord* v = list; v != run_end; v = v->next)
                ++removed;
        }
        list = run_end;
    }
    *tail = nullptr;

    // Nearest model keypoint first; of equally near ones, the one whose vote came first.
    list = sort_votes(kept, [](const VoteRecord* a, const VoteRecord* b) {
        if (int c = compare_query_place(a, b))
            return c;
        if (a->model_keypoint != b->model_keypoint) {
            const uint32_t da = VIZI_ruzade_keypoints_distance(a->query, a->model_keypoint);
            const uint32_t db = VIZI_ruzade_keypoints_distance(b->query, b->model_keypoint);
            if (da != db)
                return da < db ? -1 : 1;
        }
        return compare_serial(a, b);
    });
    kept = nullptr;
    tail = &kept;
    while (list) {
        VoteRecord* next = list->next;
        *tail = list;
        tail = &list->next;
        while (next && next->query == list->query) {
            next = next->next;
            ++removed;
        }
        list = next;
    }
    *tail = nullptr;
    *group = kept;
    return removed;
}

} // namespace

void cast_votes(MatchWorkspace* ws, const _VIZI_RuzadeDatabase* db, Keypoint* query,
                uint32_t query_height, QueryEntry* entry,
                const _VIZI_RuzadeKeypointLookupResult& result, _VIZI_RuzadeMergeEntry* new_merge) {
    if (!result.keypoint || !result.datum)
        return;
    if (!database_merging(db)) {
        vote_pose(ws, query, query_height, entry, result.keypoint,
                  static_cast<_VIZI_RuzadeModel*>(result.datum), nullptr, new_merge);
        return;
    }
    auto* e = static_cast<_VIZI_RuzadeMergeEntry*>(result.datum);
    if (!e->head) {
        vote_pose(ws, query, query_height, entry, e->keypoint ? e->keypoint : result.keypoint,
                  e->model, e, new_merge);
        return;
    }
    for (_VIZI_RuzadeMergeEntry* m = e->head; m; m = m->next) {
        if (database_model_disabled(db, m->model))
            continue;
        vote_pose(ws, query, query_height, entry, m->keypoint, m->model, m, new_merge);
    }
}

uint32_t collect_clusters(MatchWorkspace* ws, uint32_t min_keys, Cluster* out) {
    // Every qualifying group is kept until the end, so that the strongest survive the cap.
    Cluster* all = nullptr;
    uint32_t n = 0, cap = 0;
    for (uint32_t bucket = 0; bucket < kHashBuckets; ++bucket) {
        while (VoteRecord* first = ws->buckets[bucket]) {
            ws->buckets[bucket] = first->next;
            first->next = nullptr;
            VoteRecord* group = first;
            uint32_t size = 1;
            for (VoteRecord** link = &ws->buckets[bucket]; *link;) {
                VoteRecord* v = *link;
                if (v->key == first->key && v->model == first->model) {
                    *link = v->next;
                    v->next = group;
                    group = v;
                    ++size;
                } else {
                    link = &v->next;
                }
            }
            size -= deduplicate(&group);
            if (!size || size < min_keys)
                continue;
            if (n == cap) {
                uint32_t grown_cap = cap ? 2 * cap : 256;
                auto* grown =
                    static_cast<Cluster*>(vizi_ruzade_realloc(all, grown_cap * sizeof(Cluster)));
                if (!grown)
                    break;
                all = grown;
                cap = grown_cap;
            }
            all[n++] = {size, group};
        }
    }
    // Ties come out in no particular order, but the same one for the same bucket order.
    std::sort(all, all + n, [](const Cluster& a, const Cluster& b) { return a.count > b.count; });
    const uint32_t kept = std::min(n, kMaxClusters);
    std::copy(all, all + kept, out);
    vizi_ruzade_free(all);
    return kept;
}

} // namespace ruzade
