#include <algorithm>
#include <cmath>
#include <cstring>

#include "match_internal.h"

namespace ruzade {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Pose {
    float p[6];
    bool affine;
};

// Predicted query position (x', y') of a model point under the (y, x)-ordered pose.
void predict(const Pose& P, float xm, float ym, float* xq, float* yq) {
    const float* p = P.p;
    if (P.affine) {
        *yq = p[0] * ym + p[1] * xm + p[4];
        *xq = p[2] * ym + p[3] * xm + p[5];
    } else {
        *yq = p[0] * ym - p[1] * xm + p[2];
        *xq = p[1] * ym + p[0] * xm + p[3];
    }
}

void decompose(const Pose& P, double* scale, double* angle) {
    const float* p = P.p;
    if (P.affine) {
        *scale = std::sqrt(std::hypot(double(p[0]), double(p[1])) *
                           std::hypot(double(p[2]), double(p[3])));
        double a1 = std::atan2(double(p[2]), double(p[0]));
        double a2 = std::atan2(double(p[3]), double(p[1])) - kPi / 2;
        if (a2 - a1 > kPi)
            a2 -= 2 * kPi;
        if (a2 - a1 < -kPi)
            a2 += 2 * kPi;
        *angle = (a1 + a2) / 2;
    } else {
        *scale = std::hypot(double(p[0]), double(p[1]));
        *angle = std::atan2(double(p[1]), double(p[0]));
    }
}

float squared_error(const Pose& P, const VoteRecord* v) {
    float x, y;
    predict(P, v->model_keypoint->x, v->model_keypoint->y, &x, &y);
    const float dx = x - v->query->x, dy = y - v->query->y;
    return dx * dx + dy * dy;
}

int compare_position(const VoteRecord* a, const VoteRecord* b) {
    const Keypoint* ma = a->model_keypoint;
    const Keypoint* mb = b->model_keypoint;
    if (ma->y != mb->y)
        return ma->y < mb->y ? -1 : 1;
    if (ma->x != mb->x)
        return ma->x < mb->x ? -1 : 1;
    // Record identity: the order in which the run made the records.
    return a->serial < b->serial ? -1 : a->serial > b->serial ? 1 : 0;
}

bool same_model_position(const VoteRecord* a, const VoteRecord* b) {
    return a->model_keypoint->x == b->model_keypoint->x &&
           a->model_keypoint->y == b->model_keypoint->y;
}

// Solves the n x n system in place; a zero pivot means the system is singular.
bool solve(double* a, double* b, int n, float* out) {
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col]))
                pivot = r;
        if (a[pivot * n + col] == 0.0)
            return false;
        if (pivot != col) {
            for (int c = 0; c < n; ++c)
                std::swap(a[pivot * n + c], a[col * n + c]);
            std::swap(b[pivot], b[col]);
        }
        for (int r = col + 1; r < n; ++r) {
            const double f = a[r * n + col] / a[col * n + col];
            for (int c = col; c < n; ++c)
                a[r * n + c] -= f * a[col * n + c];
            b[r] -= f * b[col];
        }
    }
    double x[6];
    for (int r = n - 1; r >= 0; --r) {
        double s = b[r];
        for (int c = r + 1; c < n; ++c)
            s -= a[r * n + c] * x[c];
        x[r] = s / a[r * n + r];
        if (!std::isfinite(x[r]))
            return false;
    }
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(x[i]);
    return true;
}

bool fit_pose(Cluster* c, Pose* P, bool second_pass) {
    c->records = sort_votes(c->records, compare_position);
    if (!second_pass) {
        // Keys at one model position add nothing to a fit but would weigh it.
        for (VoteRecord* v = c->records; v && v->next;) {
            if (same_model_position(v, v->next)) {
                v->next = v->next->next;
                --c->count;
            } else {
                v = v->next;
            }
        }
    }
    const int np = P->affine ? 6 : 4;
    const uint32_t max_rows = 2 * std::min<uint32_t>(c->count, 100);
    double ata[36] = {}, atb[6] = {};
    uint32_t rows = 0;
    const VoteRecord* used_last = nullptr;
    for (const VoteRecord* v = c->records; v && rows < max_rows; v = v->next) {
        if (second_pass) {
            const VoteRecord* n = v->next;
            if (n && same_model_position(v, n) && v->query->x == n->query->x &&
                v->query->y == n->query->y)
                continue;
        } else if (used_last && same_model_position(v, used_last)) {
            continue;
        }
        used_last = v;
        const double xm = v->model_keypoint->x, ym = v->model_keypoint->y;
        double r1[6], r2[6];
        if (P->affine) {
            const double a[6] = {ym, xm, 0, 0, 1, 0}, b[6] = {0, 0, ym, xm, 0, 1};
            std::memcpy(r1, a, sizeof a);
            std::memcpy(r2, b, sizeof b);
        } else {
            const double a[4] = {ym, -xm, 1, 0}, b[4] = {xm, ym, 0, 1};
            std::memcpy(r1, a, sizeof a);
            std::memcpy(r2, b, sizeof b);
        }
        const double yq = v->query->y, xq = v->query->x;
        for (int i = 0; i < np; ++i) {
            for (int j = 0; j < np; ++j)
                ata[i * np + j] += r1[i] * r1[j] + r2[i] * r2[j];
            atb[i] += r1[i] * yq + r2[i] * xq;
        }
        rows += 2;
    }
    if (rows < uint32_t(np))
        return false;
    // The normal system is kept in single precision, as the poses are.
    for (int i = 0; i < np * np; ++i)
        ata[i] = static_cast<float>(ata[i]);
    for (int i = 0; i < np; ++i)
        atb[i] = static_cast<float>(atb[i]);
    return solve(ata, atb, np, P->p);
}

bool is_outlier(const Pose& P, double scale, double angle, const VoteRecord* v, float w, float h,
                float t) {
    const Keypoint* q = v->query;
    const Keypoint* m = v->model_keypoint;
    double d = std::fabs(angle + m->orientation - q->orientation);
    if (d > kPi)
        d = std::fabs(d - 2 * kPi);
    if (d > kPi / 12)
        return true;
    const double rho = double(m->scale) / double(q->scale) * scale;
    if (rho < 0.5 || rho > 2.0)
        return true;
    const double T = double(std::max(w, h)) * t * scale + 1.0;
    return squared_error(P, v) > T * T;
}

struct Geometry {
    float w, h; // of the model's keypoint list
};

Geometry model_geometry(const VoteRecord* v) {
    return {float(v->model->keypoints->width), float(v->model->keypoints->height)};
}

// The robust residual level of the second pass.
double residual_level(const Cluster* c, const Pose& P, const _VIZI_RuzadeDatabaseMatchOptions& o) {
    if (o.use_forced_residual_level)
        return o.forced_residual_level;
    EnginePtr<float> e(engine_array<float>(c->count));
    if (!e || !c->count)
        return o.max_residual_robust_sigma;
    uint32_t n = 0;
    for (const VoteRecord* v = c->records; v && n < c->count; v = v->next)
        e.get()[n++] = squared_error(P, v);
    float* a = e.get();
    std::sort(a, a + n);
    const double median = n % 2 ? a[n / 2] : (double(a[n / 2 - 1]) + a[n / 2]) / 2;
    double level = median * 1.4825796886582654;
    level = std::max(level, double(o.min_residual_robust_sigma));
    level = std::min(level, double(o.max_residual_robust_sigma));
    return level;
}

uint32_t remove_outliers(Cluster* c, const Pose& P, const _VIZI_RuzadeDatabaseMatchOptions& o,
                         bool second_pass) {
    double scale, angle;
    decompose(P, &scale, &angle);
    const Geometry g = model_geometry(c->records);
    const double robust =
        second_pass ? residual_level(c, P, o) * o.robust_outlier_multiplier_thresh : 0;
    uint32_t removed = 0;
    for (VoteRecord** link = &c->records; *link;) {
        const VoteRecord* v = *link;
        bool out = is_outlier(P, scale, angle, v, g.w, g.h, o.location_tolerance);
        if (!out && second_pass)
            out = std::sqrt(double(squared_error(P, v))) > robust;
        if (out) {
            *link = v->next;
            ++removed;
        } else {
            link = &(*link)->next;
        }
    }
    c->count -= std::min(c->count, removed);
    return removed;
}

int compare_address(const void* a, const void* b) {
    auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

bool contains(const Keypoint* const* sorted, uint32_t n, const Keypoint* k) {
    return std::binary_search(sorted, sorted + n, k, [](const Keypoint* a, const Keypoint* b) {
        return compare_address(a, b) < 0;
    });
}

// The model keypoint and model a neighbour result stands for in this cluster's model.
bool result_in_model(const _VIZI_RuzadeDatabase* db, const _VIZI_RuzadeKeypointLookupResult& r,
                     _VIZI_RuzadeModel* model, Keypoint** kp, _VIZI_RuzadeMergeEntry** merge) {
    if (!r.keypoint || !r.datum)
        return false;
    if (!database_merging(db)) {
        *kp = r.keypoint;
        *merge = nullptr;
        return r.datum == model;
    }
    auto* e = static_cast<_VIZI_RuzadeMergeEntry*>(r.datum);
    if (!e->head) {
        *kp = e->keypoint ? e->keypoint : r.keypoint;
        *merge = e;
        return e->model == model;
    }
    for (_VIZI_RuzadeMergeEntry* m = e->head; m; m = m->next) {
        if (m->model == model) {
            *kp = m->keypoint;
            *merge = m;
            return true;
        }
    }
    return false;
}

// Adds query keypoints that fit the pose; n receives how many query keypoints could have matched.
bool extend_cluster(Cluster* c, const Pose& P, const _VIZI_RuzadeDatabaseMatchOptions& o,
                    _VIZI_RuzadeDatabase* db, MatchWorkspace* ws, _VIZI_RuzadeKeypointList* list,
                    QueryEntry* entries, const PipelineMode& mode, uint32_t* added,
                    uint32_t* n_out) {
    *added = 0;
    double scale, angle;
    decompose(P, &scale, &angle);
    _VIZI_RuzadeModel* model = c->records->model;
    const Geometry g = model_geometry(c->records);
    const bool merging = database_merging(db);

    EnginePtr<const Keypoint*> sorted(engine_array<const Keypoint*>(2 * size_t(c->count)));
    if (!sorted)
        return false;
    const Keypoint** models = sorted.get();
    const Keypoint** queries = models + c->count;
    uint32_t k = 0;
    for (const VoteRecord* v = c->records; v && k < c->count; v = v->next, ++k) {
        models[k] = v->model_keypoint;
        queries[k] = v->query;
    }
    // Sorted for membership tests alone: nothing depends on the order of these arrays.
    auto by_address = [](const Keypoint* a, const Keypoint* b) {
        return compare_address(a, b) < 0;
    };
    std::sort(models, models + k, by_address);
    std::sort(queries, queries + k, by_address);

    uint32_t inside = 0, conflicts = 0;
    uint32_t i = 0;
    for (_VIZI_RuzadeKeypointListEntry* le = list->first; le; le = le->next, ++i) {
        Keypoint* q = le->keypoint;
        if (!(q->x > 0 && q->x < g.w && q->y > 0 && q->y < g.h))
            continue;
        ++inside;
        if (contains(queries, k, q))
            continue;
        QueryEntry* e = &entries[i];
        if (!e->count || contains(models, k, e->results[0].keypoint))
            continue;
        uint32_t tries;
        if (mode.second_pass)
            tries = o.insert_additional_keypoints ? (e->count >= 1 ? e->count - 1 : 0) : 1;
        else
            tries =
                o.insert_additional_keypoints ? std::min(e->count >= 1 ? e->count - 1 : 0, 3u) : 1;
        for (uint32_t j = 0; j < tries; ++j) {
            const bool pass = mode.second_pass
                                  ? second_pass_ratio_test(e->results, e->count, j, merging,
                                                           o.max_dist_ratio_for_extending)
                                  : ruzade_ratio_test(e->results + j, e->count - j, merging,
                                                      o.max_dist_ratio_for_extending);
            if (!pass)
                break;
            Keypoint* mk;
            _VIZI_RuzadeMergeEntry* merge;
            if (!result_in_model(db, e->results[j], model, &mk, &merge))
                continue;
            VoteRecord probe{q, e, mk, model, merge, nullptr, 1, kExtensionKey, nullptr, 0};
            if (is_outlier(P, scale, angle, &probe, g.w, g.h, o.location_tolerance))
                continue;
            if (e->used) {
                ++conflicts;
                break;
            }
            probe.new_merge = mode.new_entries ? &mode.new_entries[i] : nullptr;
            probe.next = c->records;
            VoteRecord* v = workspace_add(ws, probe);
            if (!v)
                return false;
            c->records = v;
            ++c->count;
            ++*added;
            break;
        }
    }
    if (conflicts > 0 && uint64_t(conflicts) * 3 > c->count)
        return false;
    const double ratio = double(g.w) * g.w * scale * scale / (double(g.w) * g.h);
    if (!(ratio < 10000))
        return false;
    *n_out = static_cast<uint32_t>(inside * std::min(ratio, 10.0));
    return true;
}

bool accept_probability(const Cluster* c, const _VIZI_RuzadeDatabaseMatchOptions& o,
                        const _VIZI_RuzadeDatabase* db, uint32_t n, bool merge_search,
                        float* probability) {
    const uint32_t k = c->count;
    if (merge_search && 2 * k < 3 * o.min_keys)
        return false;
    const double N = db->num_keys ? db->num_keys : 1;
    const double K = c->records->model->keypoints->count;
    double f = std::min(K / N, 1.0);
    const double t = o.location_tolerance;
    double p = f * t * t / 3;
    if (double(o.max_dist_ratio_for_extending) <= 0.95)
        p /= 2;
    double B;
    if (k > 15 || k > n) {
        B = 1e-10;
    } else {
        B = 0;
        for (uint32_t j = k; j <= n; ++j) {
            double term = 1;
            for (uint32_t i = 1; i <= j; ++i)
                term *= double(n - j + i) * p / i;
            term *= std::pow(1 - p, double(n - j));
            B += term;
            if (term < 0.01 * B)
                break;
        }
    }
    const double prob = 0.01 / (0.01 + 0.99 * B);
    *probability = static_cast<float>(prob);
    return prob >= double(o.accept_probability);
}

} // namespace

float ruzade_singular_ratio(const float m[4]) {
    const double p0 = m[0], p1 = m[1], p2 = m[2], p3 = m[3];
    const double a = p0 * p0 + p2 * p2, b = p0 * p1 + p2 * p3, c = p1 * p1 + p3 * p3;
    const double T = a + c;
    const double D = T * T - 4 * (a * c - b * b);
    const double r = D > 0 ? std::sqrt(D) : 0;
    const double l1 = (T - r) / 2, l2 = (T + r) / 2;
    if (l1 < 1e-4 || l2 < 1e-4)
        return 0;
    return static_cast<float>(std::sqrt(l1 / l2));
}

_VIZI_RuzadeMatchList* ruzade_verify_cluster(Cluster* c,
                                             const _VIZI_RuzadeDatabaseMatchOptions* options,
                                             _VIZI_RuzadeDatabase* db, MatchWorkspace* ws,
                                             _VIZI_RuzadeKeypointList* list, QueryEntry* entries,
                                             const PipelineMode& mode) {
    const _VIZI_RuzadeDatabaseMatchOptions& o = *options;
    const uint32_t kmin = o.min_keys;
    const uint32_t votes = c->count;
    Pose P{{}, o.fit_kind == 1};
    uint32_t n = 0;
    for (int iter = 0; iter < 4; ++iter) {
        if (!c->records || !fit_pose(c, &P, mode.second_pass))
            return nullptr;
        const uint32_t r = remove_outliers(c, P, o, mode.second_pass);
        if (c->count < kmin || r > c->count || !c->records)
            return nullptr;
        if (r > 0 && !fit_pose(c, &P, mode.second_pass))
            return nullptr;
        uint32_t added;
        if (!extend_cluster(c, P, o, db, ws, list, entries, mode, &added, &n))
            return nullptr;
        if (!added)
            break;
    }
    float probability;
    if (!accept_probability(c, o, db, n, mode.merge_search, &probability))
        return nullptr;

    // A cluster as likely as this claims its query keypoints before the shape tests: one that
    // fails them (a mirrored or squeezed pose) still keeps weaker clusters off those keypoints.
    if (!o.allow_multiple && !mode.merge_search)
        for (VoteRecord* v = c->records; v; v = v->next)
            if (v->entry)
                v->entry->used = 1;

    float condition = 1.0f;
    if (P.affine) {
        const float* p = P.p;
        if (p[0] * p[3] - p[1] * p[2] < 1e-6f)
            return nullptr;
        condition = ruzade_singular_ratio(p);
        if (condition < o.min_condition_number)
            return nullptr;
    }
    // The residual divides by the degrees of freedom left over the fit.
    const uint32_t q = P.affine ? 3 : 2;
    if (c->count <= q)
        return nullptr;

    auto* m =
        static_cast<_VIZI_RuzadeMatchList*>(vizi_ruzade_calloc(1, sizeof(_VIZI_RuzadeMatchList)));
    if (!m)
        return nullptr;
    m->pairs = engine_zeroed<_VIZI_RuzadeMatchPair>(c->count);
    if (!m->pairs) {
        vizi_ruzade_free(m);
        return nullptr;
    }
    double sum = 0;
    uint32_t k = 0;
    {
        RuzadeLockGuard guard(&keypoint_ref_lock);
        for (VoteRecord* v = c->records; v && k < c->count; v = v->next, ++k) {
            sum += squared_error(P, v);
            m->pairs[k] = {v->query, v->model_keypoint, 0};
            ++v->query->ref_count;
            ++v->model_keypoint->ref_count;
        }
    }
    m->num_pairs = k;
    m->residual = static_cast<float>(std::sqrt(sum / (double(k) - q)));
    m->model = c->records->model;
    const float* p = P.p;
    if (P.affine) {
        const float pose[6] = {p[3], p[2], p[5], p[1], p[0], p[4]};
        std::memcpy(m->pose, pose, sizeof pose);
    } else {
        const float pose[6] = {p[0], p[1], p[3], -p[1], p[0], p[2]};
        std::memcpy(m->pose, pose, sizeof pose);
    }
    const float w = float(m->model->keypoints->width), h = float(m->model->keypoints->height);
    const float corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (int i = 0; i < 4; ++i) {
        m->outline[2 * i] = m->pose[0] * corners[i][0] + m->pose[1] * corners[i][1] + m->pose[2];
        m->outline[2 * i + 1] =
            m->pose[3] * corners[i][0] + m->pose[4] * corners[i][1] + m->pose[5];
    }
    m->center_x = (m->outline[0] + m->outline[4]) / 2;
    m->center_y = (m->outline[1] + m->outline[5]) / 2;
    m->probability = probability;
    m->condition = condition;
    m->votes = votes;
    m->flags = P.affine ? 1u : 0u;
    m->vote_records = c->records;
    return m;
}

} // namespace ruzade
