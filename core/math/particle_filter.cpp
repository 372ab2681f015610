#include "crvmath/particle_filter.h"

#include <crvmath/random.h>

#include <algorithm>
#include <cstdlib>

namespace Vudaviz {

namespace {
struct Record {
    void* particle;
    double weight;
    double cumulative;
};

int by_weight(const void* a, const void* b) {
    const double wa = static_cast<const Record*>(a)->weight;
    const double wb = static_cast<const Record*>(b)->weight;
    return wa < wb ? -1 : (wa > wb ? 1 : 0);
}

// 1 / 32767, the largest draw of the generator.
constexpr double kDrawScale = 3.051850947599719e-5;
} // namespace

ParticleFilterBase::ParticleFilterBase(unsigned kept, unsigned fresh)
    : num_kept(kept), num_new(fresh) {}

ParticleFilterBase::ParticleFilterBase(const ParticleFilterBase& other)
    : num_kept(other.num_kept), num_new(other.num_new) {}

ParticleFilterBase& ParticleFilterBase::operator=(const ParticleFilterBase& other) {
    if (this != &other) {
        // The particles belong to the filter that made them.
        num_kept = other.num_kept;
        num_new = other.num_new;
    }
    return *this;
}

ParticleFilterBase::~ParticleFilterBase() = default;

void* ParticleFilterBase::new_frame_data_base(void*) {
    return nullptr;
}

void ParticleFilterBase::free_cached_update_data_base(void*) {}

unsigned ParticleFilterBase::get_particle_dimension() {
    return 0;
}

void ParticleFilterBase::get_particle_data_base(void*, double*) {}

void ParticleFilterBase::initialize_base(void* init) {
    if (!particles.empty()) {
        return;
    }
    const unsigned n = get_num_particles();
    if (n == 0) {
        return;
    }
    particles.resize(n, nullptr);
    particles[0] = new_particle_base(init);
    for (unsigned i = 1; i < n; ++i) {
        particles[i] = copy_particle_base(particles[0]);
    }
}

void ParticleFilterBase::advance_base(void* update) {
    if (particles.empty()) {
        return;
    }
    const unsigned n = get_num_particles();
    void* frame = new_frame_data_base(update);
    std::vector<Record> records(n);
    for (unsigned i = 0; i < num_kept; ++i) {
        records[i].particle = particles[i];
        records[i].weight = weigh_particle_base(update, frame, particles[i]);
    }
    for (unsigned i = num_kept; i < n; ++i) {
        delete_particle_base(particles[i]);
        records[i].particle = nullptr;
        records[i].weight = new_particle_from_data_base(update, frame, &records[i].particle);
    }
    std::qsort(records.data(), n, sizeof(Record), by_weight);
    free_cached_update_data_base(frame);
    double total = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        total = (i == 0 ? 0.0 : records[i - 1].cumulative) + records[i].weight;
        records[i].cumulative = total;
    }
    std::vector<Record> drawn(n);
    for (unsigned d = 0; d < n; ++d) {
        const double u = random_next() * total * kDrawScale;
        unsigned chosen = n - 1;
        for (unsigned i = 0; i < n; ++i) {
            if (records[i].cumulative > u) {
                chosen = i;
                break;
            }
        }
        drawn[d].particle = copy_particle_base(records[chosen].particle);
        drawn[d].weight = records[chosen].weight;
    }
    for (const Record& r : records) {
        delete_particle_base(r.particle);
    }
    std::qsort(drawn.data(), n, sizeof(Record), by_weight);
    for (unsigned i = 0; i < n; ++i) {
        particles[i] = drawn[n - 1 - i].particle;
    }
}

unsigned ParticleFilterBase::get_best_particles_base(void** out, unsigned k) const {
    const unsigned count = std::min<unsigned>(k, unsigned(particles.size()));
    for (unsigned i = 0; i < count; ++i) {
        out[i] = particles[i];
    }
    return count;
}

void ParticleFilterBase::get_medians(double* out) {
    const unsigned d = get_particle_dimension();
    const unsigned n = unsigned(particles.size());
    if (d == 0 || n == 0) {
        return;
    }
    std::vector<double> values(size_t(n) * d);
    for (unsigned i = 0; i < n; ++i) {
        get_particle_data_base(particles[i], &values[size_t(i) * d]);
    }
    std::vector<double> column(n);
    for (unsigned k = 0; k < d; ++k) {
        for (unsigned i = 0; i < n; ++i) {
            column[i] = values[size_t(i) * d + k];
        }
        std::sort(column.begin(), column.end());
        out[k] = n % 2 == 1 ? column[n / 2] : (column[n / 2 - 1] + column[n / 2]) / 2.0;
    }
}

void ParticleFilterBase::get_variances(const double* centre, double* out) {
    const unsigned d = get_particle_dimension();
    std::vector<double> values(d);
    for (unsigned k = 0; k < d; ++k) {
        out[k] = 0.0;
    }
    for (void* p : particles) {
        get_particle_data_base(p, values.data());
        for (unsigned k = 0; k < d; ++k) {
            const double e = values[k] - centre[k];
            out[k] += e * e;
        }
    }
}

void ParticleFilterBase::cleanup() {
    for (void* p : particles) {
        delete_particle_base(p);
    }
    particles.clear();
}

} // namespace Vudaviz
