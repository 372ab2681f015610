#include "keypoint_finder.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>

#include "find_layout.h"
#include "pyramid.h"
#include "search_pool.h"

namespace ruzade_find {

namespace {

// The row `rows` below `origin` (above it when negative) in a map whose rows are `stride` bytes
// apart; the levels pad their rows, so a row is never a whole number of samples away.
template <class T> const T* row_at(const T* origin, ptrdiff_t rows, size_t stride) {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(origin) +
                                      rows * ptrdiff_t(stride));
}

// The difference-of-Gaussian samples around one centre.
struct Around {
    const int16_t* centre;
    size_t stride;
    int32_t operator()(int32_t dx, int32_t dy) const {
        return int32_t{row_at(centre, dy, stride)[dx]};
    }
};

constexpr double kPi = std::numbers::pi;
constexpr double kTenDegrees = 10.0 * kPi / 180.0;
// Scans keep this far from a level's border: the 3 x 3 neighbourhoods in the levels above and
// below and the dip ring stay inside.
constexpr int32_t kScanBorder = 5;
constexpr float kMinPrincipalCurvature = 16.384f;
constexpr double kMaxDipCeiling = 0.95;
constexpr double kScaleFactor = 1.41421;

FinderTables tables;
std::once_flag tables_once;

void build_tables() {
    for (int dy = -9; dy <= 9; ++dy) {
        for (int dx = -9; dx <= 9; ++dx) {
            const int r2 = dx * dx + dy * dy;
            tables.window[dy + 9][dx + 9] =
                r2 < 81.5 ? static_cast<float>(std::exp(-r2 / 18.0)) : 0.0f;
        }
    }
    for (int b = 0; b < 36; ++b)
        tables.bin_angle[b] = ((b + 0.5) * 10.0 - 180.0) * kPi / 180.0;
    for (int k = 0; k <= 20; ++k)
        tables.level_scale[k] = std::pow(1.5, k);
    kernel_table_init();
}

struct Candidate {
    Candidate* next;
    int32_t column;
    int32_t row;
    double x;
    double y;
    double scale;
    double dip;
    uint32_t abs_dog;
    uint32_t bin;
    double angle;
    const uint16_t* magnitudes; // the patch's top left pixel
    const uint16_t* bins;
    size_t patch_stride; // samples from one patch row to the next
    uint8_t* descriptor; // the keypoint's descriptor bytes, once computed
};

class Arena {
public:
    Arena(uint32_t chunk_size, uint32_t alignment) { arena_init(&arena_, chunk_size, alignment); }
    ~Arena() { arena_release_all(&arena_); }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    void* alloc(size_t n) {
        return n > UINT32_MAX ? nullptr : arena_alloc(&arena_, static_cast<uint32_t>(n));
    }

private:
    _VIZI_RuzadeArena arena_;
};

struct ListRelease {
    void operator()(_VIZI_RuzadeKeypointList* list) const { VIZI_ruzade_keypoint_list_unref(list); }
};
using ListHandle = std::unique_ptr<_VIZI_RuzadeKeypointList, ListRelease>;

struct EngineFree {
    void operator()(void* p) const { vizi_ruzade_free(p); }
};

// One piece of a search: rows y0..y1 of one level, the candidates found there in scan order and
// the arena their patches and descriptors live in. Pieces share nothing while they run, so any
// number of threads can take them; their candidates, joined in piece order, are the candidates
// of a scan of every level from top to bottom.
struct Band {
    explicit Band(uint32_t chunk_size) : arena(chunk_size, 8) {}
    uint32_t level = 0;
    int32_t y0 = 0;
    int32_t y1 = -1;
    Arena arena;
    Candidate* first = nullptr;
    Candidate* last = nullptr;
    uint32_t count = 0;
    bool out_of_memory = false;
};

// Everything one band's scan needs.
struct Search {
    const _VIZI_RuzadeFindKeyOptions& options;
    const DescriptorLayout& layout;
    Band& band;
    Arena& arena;
    uint32_t limit = 0; // 0: no limit

    bool full() const { return limit != 0 && band.count >= limit; }
    void add(Candidate* c) {
        if (band.last) {
            band.last->next = c;
        } else {
            band.first = c;
        }
        band.last = c;
        ++band.count;
    }
};

constexpr int8_t kDipRing[21][2] = {{3, 0},   {3, 1},   {3, 2},   {3, 3},   {2, 3},  {1, 3},
                                    {-1, 3},  {-2, 3},  {-3, 3},  {-3, 2},  {-3, 1}, {-3, -1},
                                    {-3, -2}, {-3, -3}, {-2, -3}, {-1, -3}, {1, -3}, {2, -3},
                                    {3, -3},  {3, -2},  {3, -1}};

// Gradient magnitudes and bins of one level's band, computed on demand: windows of nearby
// locations overlap, so each pixel is computed once per band instead of once per window. The map
// covers the band's rows and w more on either side, with a zero border of w pixels so that every
// window of a band location can be read in place; pixels whose right or lower neighbour lies
// outside the picture keep magnitude 0 and bin 0, as do the border's.
class LevelGradients {
public:
    // The gradient kernels' widest step.
    static constexpr int32_t kGradientStep = 8;

    bool init(Arena& arena, const PyramidLevel& lv, int32_t w, int32_t y0, int32_t y1) {
        level_ = &lv;
        w_ = w;
        y0_ = y0;
        rows_ = size_t(y1 - y0 + 1 + 2 * w);
        stride_ = lv.width + 2 * size_t(w);
        const size_t area = stride_ * rows_;
        magnitudes_ = static_cast<uint16_t*>(arena.alloc(2 * area * sizeof(uint16_t)));
        done_ = static_cast<Span*>(arena.alloc(rows_ * sizeof(Span)));
        if (!magnitudes_ || !done_)
            return false;
        bins_ = magnitudes_ + area;
        // A window reads only pixels that prepare computed and pixels outside the computed
        // region (the border, the last column and row): only those need zeros.
        const int32_t last_row = static_cast<int32_t>(lv.height) - 2;
        const size_t left = size_t(w);
        const size_t right_from = size_t(w) + lv.width - 1;
        for (size_t m = 0; m < rows_; ++m) {
            const int32_t r = y0 - w + static_cast<int32_t>(m);
            for (uint16_t* map : {magnitudes_, bins_}) {
                uint16_t* row = map + m * stride_;
                if (r < 0 || r > last_row) {
                    std::memset(row, 0, stride_ * sizeof(uint16_t));
                } else {
                    std::memset(row, 0, left * sizeof(uint16_t));
                    std::memset(row + right_from, 0, (stride_ - right_from) * sizeof(uint16_t));
                }
            }
            done_[m] = Span{0, -1};
        }
        return true;
    }

    // Computes what is still missing of the window centred on (x, y), a location of the band.
    void prepare(int32_t x, int32_t y) {
        const int32_t a = std::max(x - w_, 0);
        const int32_t b = std::min(x + w_, static_cast<int32_t>(level_->width) - 2);
        const int32_t r0 = std::max(y - w_, 0);
        const int32_t r1 = std::min(y + w_, static_cast<int32_t>(level_->height) - 2);
        if (a > b)
            return;
        const int32_t last = static_cast<int32_t>(level_->width) - 2;
        // Pieces are made whole steps of the vectorised kernels where the row allows: the extra
        // pixels are ones a later window would likely want.
        const auto grow_right = [&](int32_t from, int32_t to) {
            return std::min(last, std::max(to, from + kGradientStep - 1));
        };
        const auto grow_left = [&](int32_t from, int32_t to) {
            return std::max(0, std::min(from, to - kGradientStep + 1));
        };
        for (int32_t r = r0; r <= r1; ++r) {
            Span& d = done_[map_row(r)];
            if (d.lo > d.hi) {
                d = Span{a, grow_right(a, b)};
                compute(r, d.lo, d.hi);
                continue;
            }
            // Growing the span over any gap keeps one span per row.
            if (a < d.lo) {
                const int32_t lo = grow_left(a, d.lo - 1);
                compute(r, lo, d.lo - 1);
                d.lo = lo;
            }
            if (b > d.hi) {
                const int32_t hi = grow_right(d.hi + 1, b);
                compute(r, d.hi + 1, hi);
                d.hi = hi;
            }
        }
    }

    // The window's top left pixel, `stride()` samples per row.
    const uint16_t* magnitudes(int32_t x, int32_t y) const { return magnitudes_ + offset(x, y); }
    const uint16_t* bins(int32_t x, int32_t y) const { return bins_ + offset(x, y); }
    size_t stride() const { return stride_; }

private:
    struct Span {
        int32_t lo, hi;
    };
    // The map row of level row r.
    size_t map_row(int32_t r) const { return size_t(r - y0_ + w_); }
    // (x - w, y - w) in the bordered map.
    size_t offset(int32_t x, int32_t y) const { return map_row(y - w_) * stride_ + size_t(x); }
    void compute(int32_t r, int32_t c0, int32_t c1) {
        const uint16_t* row = row_at<uint16_t>(level_->base, r, level_->stride);
        const size_t at = map_row(r) * stride_ + size_t(c0 + w_);
        kernel_gradient_map(row + c0, level_->stride, static_cast<uint32_t>(c1 - c0 + 1), 1,
                            magnitudes_ + at, bins_ + at);
    }

    const PyramidLevel* level_ = nullptr;
    int32_t w_ = 0;
    int32_t y0_ = 0;
    size_t rows_ = 0;
    size_t stride_ = 0;
    uint16_t* magnitudes_ = nullptr;
    uint16_t* bins_ = nullptr;
    Span* done_ = nullptr;
};

// Scans rows y0..y1 of one level for extrema, adding a candidate per orientation peak.
void scan_level(Search& s, const PyramidLevel& below, const PyramidLevel& lv,
                const PyramidLevel& above, double level_scale, int32_t y0, int32_t y1) {
    const _VIZI_RuzadeFindKeyOptions& o = s.options;
    const int32_t width = static_cast<int32_t>(lv.width);
    const int32_t height = static_cast<int32_t>(lv.height);
    const uint32_t threshold = o.contrast_threshold;
    const double max_dip = std::min(o.max_dip, kMaxDipCeiling);
    const int32_t w = static_cast<int32_t>(s.layout.half_width);
    const size_t side = 2 * size_t(w) + 1;
    const bool subsample = o.subsample != 0;
    LevelGradients gradients;
    if (!gradients.init(s.arena, lv, w, y0, y1)) {
        s.band.out_of_memory = true;
        return;
    }
    const size_t stride = lv.stride;
    const auto dog_row = [](const PyramidLevel& l, int32_t y) {
        return row_at<int16_t>(l.dog, y, l.stride);
    };

#if defined(__SSE2__)
    // |v| >= threshold as two signed 16-bit comparisons, for thresholds that fit them.
    const bool vector_skip = threshold >= 1 && threshold <= 32767;
    const __m128i above_limit =
        _mm_set1_epi16(static_cast<int16_t>(vector_skip ? threshold - 1 : 0));
    const __m128i below_limit =
        _mm_set1_epi16(static_cast<int16_t>(vector_skip ? 1 - int32_t(threshold) : 0));
#endif
    for (int32_t y = y0; y <= y1; ++y) {
        const int16_t* row = dog_row(lv, y);
        const int16_t* row_below = dog_row(below, (3 * y + 1) / 2);
        const int16_t* row_above = dog_row(above, (2 * y) / 3);
        const int32_t last = width - 1 - kScanBorder;
        for (int32_t x = kScanBorder; x <= last; ++x) {
#if defined(__SSE2__)
            // Most samples lack contrast: pass over eight of them at a time when none has any.
            if (vector_skip && x + 7 <= last) {
                const __m128i s8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                const __m128i strong = _mm_or_si128(_mm_cmpgt_epi16(s8, above_limit),
                                                    _mm_cmplt_epi16(s8, below_limit));
                if (_mm_movemask_epi8(strong) == 0) {
                    x += 7;
                    continue;
                }
                // Of the others, most have a neighbour beyond them in their own level: go
                // straight to the first that has none (the checks below still decide).
                const uint32_t strong_bits = static_cast<uint32_t>(
                    _mm_movemask_epi8(_mm_packs_epi16(strong, _mm_setzero_si128())));
                const uint32_t open = strong_bits & ~exceeded_in_level(row + x, stride);
                if (open == 0) {
                    x += 7;
                    continue;
                }
                x += __builtin_ctz(open);
            }
#endif
            const int16_t v = row[x];
            const uint32_t magnitude = static_cast<uint32_t>(std::abs(int32_t{v}));
            if (magnitude < threshold || v == 0)
                continue;
            // Equal samples pass: a plateau keeps its extremum.
            if (neighbourhood_exceeds(v, row + x, stride) ||
                neighbourhood_exceeds(v, row_below + (3 * x + 1) / 2, below.stride) ||
                neighbourhood_exceeds(v, row_above + (2 * x) / 3, above.stride))
                continue;

            const Around d{row + x, stride};
            if (!curvature_passes(row + x, stride))
                continue;

            int32_t extreme = 0;
            for (const auto& off : kDipRing) {
                const int32_t rx = x + off[0];
                const int32_t ry = y + off[1];
                if (rx < 0 || ry < 0 || rx >= width || ry >= height)
                    continue;
                const int32_t sample = d(off[0], off[1]);
                extreme = v > 0 ? std::max(extreme, sample) : std::min(extreme, sample);
            }
            const double dip = static_cast<double>(extreme) / v;
            if (!(dip < max_dip))
                continue;

            const double ox = parabola_offset(d(-1, 0), v, d(1, 0));
            const double oy = parabola_offset(d(0, -1), v, d(0, 1));
            const double x_pic = (x + ox + 0.5) * level_scale;
            const double y_pic = (y + oy + 0.5) * level_scale;

            gradients.prepare(x, y);
            const uint16_t* magnitudes = gradients.magnitudes(x, y);
            const uint16_t* bins = gradients.bins(x, y);
            size_t patch_stride = gradients.stride();
            if (subsample) {
                // Half resolution: only the samples on even offsets from the centre exist, so this
                // location gets a copy of its own.
                auto* patch =
                    static_cast<uint16_t*>(s.arena.alloc(2 * side * side * sizeof(uint16_t)));
                if (!patch) {
                    s.band.out_of_memory = true;
                    return;
                }
                for (size_t r = 0; r < side; ++r)
                    for (size_t c = 0; c < side; ++c) {
                        const bool kept =
                            ((int32_t(r) - w) & 1) == 0 && ((int32_t(c) - w) & 1) == 0;
                        patch[r * side + c] = kept ? magnitudes[r * patch_stride + c] : 0;
                        patch[side * side + r * side + c] = bins[r * patch_stride + c];
                    }
                magnitudes = patch;
                bins = patch + side * side;
                patch_stride = side;
            }
            OrientationPeak peaks[36];
            const uint32_t n =
                orientation_peaks(magnitudes, bins, patch_stride, s.layout.half_width, o, peaks);
            for (uint32_t k = 0; k < n && !s.full(); ++k) {
                auto* c = static_cast<Candidate*>(s.arena.alloc(sizeof(Candidate)));
                if (!c) {
                    s.band.out_of_memory = true;
                    return;
                }
                *c = Candidate{nullptr,
                               x,
                               y,
                               x_pic,
                               y_pic,
                               level_scale,
                               dip,
                               magnitude,
                               peaks[k].bin,
                               peaks[k].angle,
                               magnitudes,
                               bins,
                               patch_stride,
                               nullptr};
                s.add(c);
            }
            if (s.full())
                return;
        }
    }
}

// Pictures whose first level has fewer samples than this are searched on the caller's thread.
constexpr uint64_t kThreadedArea = 65536;
// A threaded search cuts its levels into about this many bands per thread, so that threads that
// finish early find more to do.
constexpr uint32_t kBandsPerThread = 3;

// The bands of one search, in scan order: levels from the first searched, rows top to bottom.
class Bands {
public:
    Bands() = default;
    Bands(const Bands&) = delete;
    Bands& operator=(const Bands&) = delete;
    ~Bands() {
        for (uint32_t b = 0; b < count; ++b)
            bands_[b].~Band();
        vizi_ruzade_free(bands_);
    }

    // One band per searched level for one thread; for more, bands of about equal area.
    bool plan(const LevelSizes& sizes, uint32_t threads, uint32_t chunk_size) {
        uint64_t total = 0;
        for (uint32_t i = 1; i + 2 < sizes.count; ++i)
            total += uint64_t{sizes.width[i]} * scan_rows(sizes.height[i]);
        const uint64_t target =
            std::max<uint64_t>(1, total / (uint64_t{threads} * kBandsPerThread));
        uint32_t pieces[kMaxLevels] = {};
        uint32_t n = 0;
        for (uint32_t i = 1; i + 2 < sizes.count; ++i) {
            const uint32_t rows = scan_rows(sizes.height[i]);
            const uint64_t area = uint64_t{sizes.width[i]} * rows;
            pieces[i] = threads == 1 ? 1
                                     : static_cast<uint32_t>(std::clamp<uint64_t>(
                                           (area + target / 2) / target, 1, std::max(rows, 1u)));
            n += pieces[i];
        }
        bands_ = static_cast<Band*>(vizi_ruzade_malloc(sizeof(Band) * std::max(n, 1u)));
        if (!bands_)
            return false;
        for (uint32_t i = 1; i + 2 < sizes.count; ++i) {
            const uint32_t rows = scan_rows(sizes.height[i]);
            for (uint32_t p = 0; p < pieces[i]; ++p) {
                Band* band = new (&bands_[count++]) Band(chunk_size);
                band->level = i;
                band->y0 = kScanBorder + static_cast<int32_t>(uint64_t{rows} * p / pieces[i]);
                band->y1 =
                    kScanBorder + static_cast<int32_t>(uint64_t{rows} * (p + 1) / pieces[i]) - 1;
            }
        }
        return true;
    }

    Band& at(uint32_t b) { return bands_[b]; }
    uint32_t count = 0;

private:
    static uint32_t scan_rows(uint32_t height) {
        return height > 2 * uint32_t(kScanBorder) ? height - 2 * uint32_t(kScanBorder) : 0;
    }
    Band* bands_ = nullptr;
};

} // namespace

Found<_VIZI_RuzadeKeypointList> find_keypoints(uint32_t width, uint32_t height, const void* samples,
                                               size_t stride, SampleKind kind,
                                               const _VIZI_RuzadeFindKeyOptions* given) {
    using Answer = Found<_VIZI_RuzadeKeypointList>;
    const FinderTables& t = finder_tables();
    const _VIZI_RuzadeFindKeyOptions& o = given ? *given : kFindKeyOptionDefaults;
    // Records filled field by field bypass the setter's checks: the filters and the descriptor
    // buffers rely on them.
    if (!find_key_options_supported(&o))
        return Answer::nothing();
    const DescriptorLayout* layout = descriptor_layout_get(
        o.x_index_size, o.y_index_size, o.ori_index_size, o.magnification_scale_b16);
    if (!layout)
        return descriptor_shape(o.x_index_size, o.y_index_size, o.ori_index_size,
                                o.magnification_scale_b16)
                   ? Answer::no_memory()
                   : Answer::nothing();

    const bool upsample = o.upsample != 0;
    const LevelSizes sizes = pyramid_level_sizes(width, height, upsample);
    if (sizes.count < 3)
        return Answer::allocated(
            VIZI_ruzade_keypoint_list_new(width, height, layout->keypoint_type));
    const size_t sample_bytes = kind == SampleKind::Grey8 ? 1 : 2;
    if (!samples || stride < sample_bytes * width ||
        (kind == SampleKind::Grey15 && stride % 2 != 0))
        return Answer::nothing();

    // Small pictures are not worth handing out.
    const uint32_t threads =
        uint64_t{sizes.width[0]} * sizes.height[0] >= kThreadedArea ? ruzade::search_threads() : 1;
    Pyramid pyramid;
    if (!pyramid.build(samples, stride, kind, width, height, o, sizes, threads))
        return Answer::no_memory();

    const uint32_t w = layout->half_width;
    const uint32_t chunk_size = (400 * w + 200) * (2 * w + 1);
    const uint32_t descriptor_bytes = keypoint_descriptor_length(layout->keypoint_type);
    Bands bands;
    if (!bands.plan(sizes, threads, chunk_size))
        return Answer::no_memory();
    const auto run_band = [&](Band& band) {
        const double scale = upsample ? t.level_scale[band.level] * 0.5 : t.level_scale[band.level];
        Search search{o, *layout, band, band.arena, o.max_keypoints};
        const uint32_t i = band.level;
        scan_level(search, pyramid.level(i - 1), pyramid.level(i), pyramid.level(i + 1), scale,
                   band.y0, band.y1);
        if (band.out_of_memory || band.count == 0)
            return;
        void* work = band.arena.alloc(descriptor_work_size(*layout));
        if (!work) {
            band.out_of_memory = true;
            return;
        }
        // Descriptors are finished a group at a time.
        uint8_t* group[kDescriptorGroup];
        uint32_t members = 0;
        for (Candidate* c = band.first; c; c = c->next) {
            c->descriptor = static_cast<uint8_t*>(band.arena.alloc(descriptor_bytes));
            if (!c->descriptor) {
                band.out_of_memory = true;
                return;
            }
            std::memset(c->descriptor, 0, descriptor_bytes);
            descriptor_values(*layout, static_cast<float>(c->angle), c->magnitudes, c->bins,
                              c->patch_stride, work, members);
            group[members++] = c->descriptor;
            if (members == kDescriptorGroup || !c->next) {
                finish_descriptors(*layout, work, members, o.sift_ceiling, o.sift_int_to_float,
                                   group);
                members = 0;
            }
        }
    };
    ruzade::run_sliced(bands.count, threads, 1,
                       [&bands, &run_band](uint32_t, uint32_t begin, uint32_t end) {
                           for (uint32_t b = begin; b < end; ++b)
                               run_band(bands.at(b));
                       });

    // The first `limit` candidates in scan order, as a scan that stops when it has enough.
    uint32_t count = 0;
    for (uint32_t b = 0; b < bands.count; ++b) {
        if (bands.at(b).out_of_memory)
            return Answer::no_memory();
        count += bands.at(b).count;
    }
    if (o.max_keypoints != 0)
        count = std::min(count, o.max_keypoints);
    if (count == 0)
        return Answer::allocated(
            VIZI_ruzade_keypoint_list_new(width, height, layout->keypoint_type));

    ListHandle list(VIZI_ruzade_keypoint_list_new_with_uninitialized(count, width, height,
                                                                     layout->keypoint_type));
    // A keypoint the pool could not give is left out of the list: that is a failure too.
    if (!list || list->count != count)
        return Answer::no_memory();
    _VIZI_RuzadeKeypointListEntry* e = list->first;
    for (uint32_t b = 0; b < bands.count && e; ++b) {
        for (const Candidate* c = bands.at(b).first; c && e; c = c->next, e = e->next) {
            _VIZI_RuzadeKeypoint* kp = e->keypoint;
            kp->x = static_cast<float>(c->x);
            kp->y = static_cast<float>(c->y);
            kp->user1 = c->column;
            kp->user2 = c->row;
            kp->scale = static_cast<float>(c->scale * kScaleFactor);
            kp->orientation = static_cast<float>(c->angle);
            kp->orientation_bin = static_cast<uint8_t>(c->bin);
            kp->dip = static_cast<float>(c->dip);
            std::memcpy(kp->descriptor, c->descriptor, descriptor_bytes);
            VIZI_ruzade_keypoint_refresh_mag_squared(kp);
        }
    }
    return {list.release(), false};
}

bool neighbourhood_exceeds(int16_t v, const int16_t* centre, size_t stride) {
    const int16_t* up = row_at(centre, -1, stride);
    const int16_t* down = row_at(centre, 1, stride);
    if (v > 0)
        return up[-1] > v || up[0] > v || up[1] > v || centre[-1] > v || centre[1] > v ||
               down[-1] > v || down[0] > v || down[1] > v;
    return up[-1] < v || up[0] < v || up[1] < v || centre[-1] < v || centre[1] < v ||
           down[-1] < v || down[0] < v || down[1] < v;
}

#if defined(__SSE2__)
uint32_t exceeded_in_level(const int16_t* at, size_t stride) {
    const auto load = [](const int16_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    const __m128i s8 = load(at);
    const int16_t* up = row_at(at, -1, stride);
    const int16_t* down = row_at(at, 1, stride);
    const __m128i n[8] = {load(up - 1), load(up),       load(up + 1), load(at - 1),
                          load(at + 1), load(down - 1), load(down),   load(down + 1)};
    __m128i above = _mm_setzero_si128();
    __m128i below = _mm_setzero_si128();
    for (const __m128i& v : n) {
        above = _mm_or_si128(above, _mm_cmpgt_epi16(v, s8));
        below = _mm_or_si128(below, _mm_cmplt_epi16(v, s8));
    }
    const __m128i positive = _mm_cmpgt_epi16(s8, _mm_setzero_si128());
    const __m128i exceeded =
        _mm_or_si128(_mm_and_si128(positive, above), _mm_andnot_si128(positive, below));
    // One bit per sample from the two per 16-bit lane.
    const __m128i bytes = _mm_packs_epi16(exceeded, _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_movemask_epi8(bytes));
}
#endif

bool curvature_passes(const int16_t* centre, size_t stride) {
    const Around d{centre, stride};
    const float fv = static_cast<float>(centre[0]);
    const float dxx = static_cast<float>(d(-1, 0) + d(1, 0)) - 2 * fv;
    const float dyy = static_cast<float>(d(0, -1) + d(0, 1)) - 2 * fv;
    const float dxy = static_cast<float>(d(-1, -1) - d(1, -1) - d(-1, 1) + d(1, 1)) / 4;
    const float mean = (dxx + dyy) / 2;
    const float root = std::sqrt(mean * mean - (dxx * dyy - dxy * dxy));
    const float k1 = std::fabs(mean + root);
    const float k2 = std::fabs(mean - root);
    // A rounding below zero under the root gives no number, and no keypoint.
    return std::min(k1, k2) > kMinPrincipalCurvature;
}

const FinderTables& finder_tables() {
    std::call_once(tables_once, build_tables);
    return tables;
}

double parabola_offset(double left, double centre, double right) {
    if (centre < 0) {
        left = -left;
        centre = -centre;
        right = -right;
    }
    const double denominator = left - 2 * centre + right;
    if (denominator == 0)
        return 0;
    const double p = 0.5 * (left - right) / denominator;
    return std::clamp(p, -0.5, 0.5);
}

uint32_t orientation_peaks(const uint16_t* magnitudes, const uint16_t* bins, size_t stride,
                           uint32_t half_width, const _VIZI_RuzadeFindKeyOptions& o,
                           OrientationPeak* peaks) {
    const FinderTables& t = finder_tables();
    const int32_t w = static_cast<int32_t>(half_width);
    const int32_t side = 2 * w + 1;
    // Window pixels more than side - 4 along either axis stay out of the histogram.
    const int32_t lo = std::max(-9, -w);
    const int32_t hi = std::min(9, side - 4 - w);
    float h[36] = {};
    for (int32_t dy = lo; dy <= hi; ++dy) {
        const size_t row = size_t(dy + w) * stride;
        for (int32_t dx = lo; dx <= hi; ++dx) {
            const size_t p = row + size_t(dx + w);
            const uint16_t m = magnitudes[p];
            const float g = t.window[dy + 9][dx + 9];
            if (m > 0 && g != 0.0f)
                h[bins[p] % 36] += g * static_cast<float>(m);
        }
    }
    for (uint32_t pass = 0; pass < o.ori_histogram_smoothing_passes; ++pass) {
        float before[36];
        std::memcpy(before, h, sizeof h);
        for (int b = 0; b < 36; ++b)
            h[b] = 0.5f * before[b] + 0.25f * (before[(b + 35) % 36] + before[(b + 1) % 36]);
    }
    int strongest = 0;
    for (int b = 1; b < 36; ++b)
        if (h[b] > h[strongest])
            strongest = b;
    const float threshold = o.min_orientation_peak_ratio * h[strongest];

    uint32_t n = 0;
    uint32_t found[36];
    for (int b = 0; b < 36; ++b) {
        const float l = h[(b + 35) % 36];
        const float r = h[(b + 1) % 36];
        if (b == strongest || (h[b] >= threshold && h[b] > l && h[b] > r))
            found[n++] = b;
    }
    if (n > o.max_duplicate_keypoints) {
        std::stable_sort(found, found + n, [&](uint32_t a, uint32_t b) { return h[a] > h[b]; });
        n = o.max_duplicate_keypoints;
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t b = found[k];
        double angle = t.bin_angle[b];
        if (o.interpolate_orientation != 0) {
            angle += parabola_offset(h[(b + 35) % 36], h[b], h[(b + 1) % 36]) * kTenDegrees;
            if (angle > kPi) {
                angle -= 2 * kPi;
            } else if (angle < -kPi) {
                angle += 2 * kPi;
            }
        }
        peaks[k] = OrientationPeak{b, angle};
    }
    return n;
}

void rgb_to_grey15(const uint8_t* rgb, size_t stride, uint32_t width, uint32_t height,
                   uint16_t* grey, size_t grey_stride) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = rgb + stride * y;
        auto* out = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(grey) + grey_stride * y);
        for (uint32_t x = 0; x < width; ++x, in += 3)
            out[x] = static_cast<uint16_t>(27 * in[0] + 92 * in[1] + 9 * in[2]);
    }
}

} // namespace ruzade_find

using ruzade_find::SampleKind;

extern "C" {

VELD_RUZADE_API void VIZI_ruzade_key_init(void) {
    ruzade_find::finder_tables();
}

VELD_RUZADE_API _VIZI_RuzadeKeypointList*
VIZI_ruzade_keypoint_list_find_b8(uint32_t width, uint32_t height, const uint8_t* samples,
                                  uint32_t stride, const _VIZI_RuzadeFindKeyOptions* options) {
    return ruzade_find::find_keypoints(width, height, samples, stride, SampleKind::Grey8, options)
        .value;
}

VELD_RUZADE_API _VIZI_RuzadeKeypointList*
VIZI_ruzade_keypoint_list_find_b15(uint32_t width, uint32_t height, const uint16_t* samples,
                                   uint32_t stride, const _VIZI_RuzadeFindKeyOptions* options) {
    return ruzade_find::find_keypoints(width, height, samples, stride, SampleKind::Grey15, options)
        .value;
}

VELD_RUZADE_API _VIZI_RuzadeKeypointList*
VIZI_ruzade_keypoint_list_find_b8_rgb(uint32_t width, uint32_t height, const uint8_t* samples,
                                      uint32_t stride, const _VIZI_RuzadeFindKeyOptions* options) {
    if (width == 0 || height == 0)
        return VIZI_ruzade_keypoint_list_find_b15(width, height, nullptr, 0, options);
    if (!samples || stride < 3ull * width)
        return nullptr;
    const uint32_t grey_stride = ruzade_find::level_stride(width);
    std::unique_ptr<void, ruzade_find::EngineFree> grey(
        vizi_ruzade_malloc(size_t{grey_stride} * height));
    if (!grey)
        return nullptr;
    ruzade_find::rgb_to_grey15(samples, stride, width, height, static_cast<uint16_t*>(grey.get()),
                               grey_stride);
    return VIZI_ruzade_keypoint_list_find_b15(width, height, static_cast<uint16_t*>(grey.get()),
                                              grey_stride, options);
}

} // extern "C"
