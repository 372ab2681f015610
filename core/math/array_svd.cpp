#include "crvmath/array_svd.h"

#include "scratch_buffer.h"
#include "svd_core.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

using Vudaviz::ScratchBuffer;

struct SortRecord {
    double value;
    unsigned index;
};

int larger_first(const void* pa, const void* pb) {
    const double a = static_cast<const SortRecord*>(pa)->value;
    const double b = static_cast<const SortRecord*>(pb)->value;
    if (a < b) {
        return 1;
    }
    if (a > b) {
        return -1;
    }
    return 0;
}

template <class Real> void sort_results(Real* u, unsigned m, unsigned n, Real* w, Real* v) {
    ScratchBuffer<SortRecord> records(n);
    // position_of[original column] and original_at[position] follow the columns as they move.
    ScratchBuffer<unsigned> position_of(n);
    ScratchBuffer<unsigned> original_at(n);
    if (!records.ok() || !position_of.ok() || !original_at.ok()) {
        std::fputs("Not enough memory to sort the singular values \n", stderr);
        return;
    }
    for (unsigned i = 0; i < n; ++i) {
        records[i] = SortRecord{static_cast<double>(w[i]), i};
        position_of[i] = i;
        original_at[i] = i;
    }
    std::qsort(records.get(), n, sizeof(SortRecord), larger_first);
    for (unsigned p = 0; p < n; ++p) {
        const unsigned wanted = records[p].index;
        const unsigned q = position_of[wanted];
        if (q == p) {
            continue;
        }
        for (unsigned r = 0; r < m; ++r) {
            std::swap(u[r * n + p], u[r * n + q]);
        }
        std::swap(w[p], w[q]);
        for (unsigned r = 0; r < n; ++r) {
            std::swap(v[r * n + p], v[r * n + q]);
        }
        const unsigned displaced = original_at[p];
        original_at[p] = wanted;
        original_at[q] = displaced;
        position_of[wanted] = p;
        position_of[displaced] = q;
    }
}

template <class Real> int decompose(Real* a, unsigned m, unsigned n, Real* w, Real* v) {
    if (m < n) {
        std::fputs("#rows must be > #cols \n", stderr);
        return 0;
    }
    ScratchBuffer<double> work(n);
    if (!work.ok()) {
        std::fputs("Not enough memory for the SVD \n", stderr);
        return 0;
    }
    const Vudaviz::svd_detail::SvdRules rules{false, false};
    if (!Vudaviz::svd_detail::golub_reinsch(a, static_cast<int>(m), static_cast<int>(n), w, v,
                                            work.get(), rules)) {
        std::fputs("No convergence after 30,000! iterations \n", stderr);
        return 0;
    }
    sort_results(a, m, n, w, v);
    return 1;
}

} // namespace

int dsvd(double* a, unsigned m, unsigned n, double* w, double* v) {
    return decompose(a, m, n, w, v);
}

int fsvd(float* a, unsigned m, unsigned n, float* w, float* v) {
    return decompose(a, m, n, w, v);
}

void dsvd_sort_results(double* u, unsigned m, unsigned n, double* w, double* v) {
    sort_results(u, m, n, w, v);
}

void fsvd_sort_results(float* u, unsigned m, unsigned n, float* w, float* v) {
    sort_results(u, m, n, w, v);
}
