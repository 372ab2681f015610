#include <algorithm>
#include <cstring>

#include "convex_hull.h"
#include "match_internal.h"

namespace ruzade {
_VIZI_RuzadeMatchList* ruzade_match_second_pipeline(const _VIZI_RuzadeDatabaseMatchOptions* o,
                                                    _VIZI_RuzadeKeypointList* list,
                                                    _VIZI_RuzadeDatabase* db) {
    const uint32_t k = o ? o->num_neighbors : kDatabaseMatchOptionDefaults.num_neighbors;
    return run_match(db, list, o, k, PipelineMode{nullptr, nullptr, false, true}).value;
}

namespace {

void hand_over(_VIZI_RuzadeMatchList* first, _VIZI_RuzadeMatchList** out) {
    if (out)
        *out = first;
    else
        VIZI_ruzade_match_list_free(first);
}

_VIZI_RuzadeDatabase* new_database() {
    return VIZI_ruzade_database_new(nullptr);
}

_VIZI_RuzadeMatchList* append(_VIZI_RuzadeMatchList* list, _VIZI_RuzadeMatchList* more) {
    if (!list)
        return more;
    _VIZI_RuzadeMatchList* t = list;
    while (t->next)
        t = t->next;
    t->next = more;
    return list;
}

} // namespace

// Orders the list by pairs, strongest first, and numbers groups of matches whose query hulls
// overlap.
_VIZI_RuzadeMatchList* ruzade_group_overlapping(_VIZI_RuzadeMatchList* list) {
    if (!list)
        return nullptr;
    uint32_t n = 0, total = 0;
    for (_VIZI_RuzadeMatchList* m = list; m; m = m->next, ++n)
        total += m->num_pairs;
    EnginePtr<_VIZI_RuzadeMatchList*> order(engine_array<_VIZI_RuzadeMatchList*>(n));
    const uint32_t capacity = total + 2;
    // Each group's hull and one scratch hull, each with room for every pair plus two.
    EnginePtr<HullPoint> hulls(engine_array<HullPoint>(size_t(capacity) * (n + 1)));
    EnginePtr<uint32_t> sizes(engine_array<uint32_t>(n));
    if (!order || !hulls || !sizes)
        return list;
    uint32_t i = 0;
    for (_VIZI_RuzadeMatchList* m = list; m; m = m->next)
        order.get()[i++] = m;
    std::sort(order.get(), order.get() + n,
              [](const _VIZI_RuzadeMatchList* a, const _VIZI_RuzadeMatchList* b) {
                  return a->num_pairs > b->num_pairs;
              });
    for (i = 0; i + 1 < n; ++i)
        order.get()[i]->next = order.get()[i + 1];
    order.get()[n - 1]->next = nullptr;

    HullPoint* scratch = hulls.get() + size_t(capacity) * n;
    uint32_t groups = 0;
    for (i = 0; i < n; ++i) {
        _VIZI_RuzadeMatchList* m = order.get()[i];
        uint32_t count = 0;
        for (uint32_t j = 0; j < m->num_pairs; ++j)
            scratch[count++] = {m->pairs[j].query->x, m->pairs[j].query->y};
        count = compute_convex_hull(scratch, count, capacity);
        uint32_t g = 0;
        for (; g < groups; ++g)
            if (hulls_overlap(hulls.get() + size_t(capacity) * g, sizes.get()[g], scratch, count))
                break;
        HullPoint* gh = hulls.get() + size_t(capacity) * g;
        if (g == groups) {
            std::copy(scratch, scratch + count, gh);
            sizes.get()[g] = count;
            ++groups;
        } else {
            // The union's hull never has more vertices than the two hulls together.
            uint32_t merged = sizes.get()[g];
            for (uint32_t j = 0; j < count && merged < capacity; ++j)
                gh[merged++] = scratch[j];
            sizes.get()[g] = compute_convex_hull(gh, merged, capacity);
        }
        m->user[0] = g;
    }
    return order.get()[0];
}

} // namespace ruzade

using namespace ruzade;

extern "C" {

_VIZI_RuzadeMatchList*
VIZI_ruzade_database_match_extended(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeKeypointList* list,
                                    const _VIZI_RuzadeDatabaseMatchOptions* first_options,
                                    _VIZI_RuzadeDatabaseMatchOptions* second,
                                    _VIZI_RuzadeMatchList** first_out) {
    if (first_out)
        *first_out = nullptr;
    if (!db || !list || !second)
        return nullptr;
    const uint32_t k =
        first_options ? first_options->num_neighbors : kDatabaseMatchOptionDefaults.num_neighbors;
    _VIZI_RuzadeMatchList* first =
        run_match(db, list, first_options, k, PipelineMode{nullptr, nullptr, false, false}).value;
    if (second->merge_overlapping)
        first = ruzade_group_overlapping(first);

    if (!second->use_single_model_databases) {
        _VIZI_RuzadeDatabase* small = new_database();
        if (!small) {
            hand_over(first, first_out);
            return nullptr;
        }
        _VIZI_RuzadeDatabaseAddOptions add = kDatabaseAddOptionDefaults;
        add.allow_merging = 0;
        for (_VIZI_RuzadeMatchList* m = first; m; m = m->next) {
            bool present = false;
            for (_VIZI_RuzadeModel* s = small->first; s && !present; s = s->next)
                present = s->keypoints == m->model->keypoints;
            if (!present)
                VIZI_ruzade_database_add(small, m->model->keypoints, m->model->user_data, &add);
        }
        _VIZI_RuzadeMatchList* result = ruzade_match_second_pipeline(second, list, small);
        if (!result) {
            VIZI_ruzade_database_destroy(small);
            hand_over(first, first_out);
            return nullptr;
        }
        for (_VIZI_RuzadeMatchList* r = result; r; r = r->next) {
            _VIZI_RuzadeModel* original = nullptr;
            for (_VIZI_RuzadeMatchList* m = first; m && !original; m = m->next)
                if (m->model->keypoints == r->model->keypoints)
                    original = m->model;
            r->model = original;
        }
        result = ruzade_group_overlapping(result);
        VIZI_ruzade_database_destroy(small);
        hand_over(first, first_out);
        return result;
    }

    _VIZI_RuzadeMatchList* output = nullptr;
    for (_VIZI_RuzadeMatchList* m = first; m; m = m->next) {
        bool earlier = false;
        for (_VIZI_RuzadeMatchList* e = first; e != m && !earlier; e = e->next)
            earlier = e->model == m->model;
        if (earlier)
            continue;
        _VIZI_RuzadeDatabase* single = new_database();
        if (!single)
            continue;
        if (VIZI_ruzade_database_add(single, m->model->keypoints, m->model->user_data, nullptr)) {
            const float* pose = m->pose; // {a, b, tx, c, d, ty}
            const float prior[6] = {pose[4], pose[3], pose[1], pose[0], pose[5], pose[2]};
            std::memcpy(second->prior_pose, prior, sizeof prior);
            _VIZI_RuzadeMatchList* found = ruzade_match_second_pipeline(second, list, single);
            for (_VIZI_RuzadeMatchList* r = found; r; r = r->next)
                r->model = m->model;
            output = append(output, found);
        }
        VIZI_ruzade_database_destroy(single);
    }
    if (output)
        output = ruzade_group_overlapping(output);
    hand_over(first, first_out);
    return output;
}

uint32_t VIZI_RuzadeComputeConvexHull(uint32_t count, float* points) {
    if (!points)
        return 0;
    // Callers give room for two points more than they hold.
    static_assert(sizeof(HullPoint) == 2 * sizeof(float));
    return compute_convex_hull(reinterpret_cast<HullPoint*>(points), count, count + 2);
}

} // extern "C"
