#pragma once

#include "crvmath/class_mixture.h"

#include <crvbase/logging.h>
#include <rizedodiza/compact_cache_table.h>

namespace Vudaviz {

// The decisions of a two-dimensional class mixture over a rectangle of integer points: bit c of
// the word at (x, y) is set when class c's unnormalised log-likelihood there is above the
// threshold.
class CRVMATH_API ClassMixtureCache : public CompactCacheTable {
public:
    ClassMixtureCache();
    ClassMixtureCache(ClassMixture& model, int x0, int y0, int x1, int y1, double threshold);
    ClassMixtureCache(const ClassMixtureCache& other);
    ClassMixtureCache& operator=(const ClassMixtureCache& other);
    ~ClassMixtureCache() override;

    // False for a model of more than 32 classes, of a dimension other than 2, or when the
    // table cannot be had; the table is then empty.
    bool set_cache(ClassMixture& model, int x0, int y0, int x1, int y1, double threshold);
    // Bit c at (x, y), which must lie in the extent; false for c outside 0..31.
    bool log_likelihood(int x, int y, int c) const;
    double get_threshold() const { return threshold; }
    int get_class_dim() const { return class_dim; }
    bool is_filled() const { return filled; }

    // Little-endian: x_min, y_min, x_max, y_max, class_dim, the threshold, then the words.
    // 0 on success, 1 on failure; a failed read leaves the table as it was.
    unsigned long write_class_mixture_cache(const char* path);
    unsigned long read_class_mixture_cache(const char* path);

    VIZI_LOG_DECLARE(ClassMixtureCache)

private:
    double threshold = 0.0;
    bool filled = false;
    int32_t class_dim = 0;
};

} // namespace Vudaviz
