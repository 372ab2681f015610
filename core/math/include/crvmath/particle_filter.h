#pragma once

#include <vector>

namespace Vudaviz {

// The engine of a particle filter whose particles are opaque objects of a derived class:
// weighing, re-seeding part of the set and resampling in proportion to weight.
class CRVMATH_API ParticleFilterBase {
public:
    virtual ~ParticleFilterBase();

    unsigned get_num_particles() const { return num_kept + num_new; }
    void* peek_particle_base(unsigned i) const { return particles[i]; }
    // Makes the particles once: the first from init, the others as copies of it.
    void initialize_base(void* init);
    // Does nothing before initialize_base.
    void advance_base(void* update);
    // The first min(k, count) particles, heaviest first; how many were copied.
    unsigned get_best_particles_base(void** out, unsigned k) const;
    void get_medians(double* out);
    void get_variances(const double* centre, double* out);
    void cleanup();

protected:
    ParticleFilterBase(unsigned num_kept, unsigned num_new);
    // A copy shares no particles: it starts without any.
    ParticleFilterBase(const ParticleFilterBase& other);
    ParticleFilterBase& operator=(const ParticleFilterBase& other);

    virtual void* new_particle_base(void* init) = 0;
    virtual void* copy_particle_base(void* particle) = 0;
    virtual void* new_frame_data_base(void* update);
    virtual void free_cached_update_data_base(void* frame);
    virtual double weigh_particle_base(void* update, void* frame, void* particle) = 0;
    virtual double new_particle_from_data_base(void* update, void* frame, void** slot) = 0;
    virtual void delete_particle_base(void* particle) = 0;
    virtual unsigned get_particle_dimension();
    virtual void get_particle_data_base(void* particle, double* out);

    unsigned num_kept;
    unsigned num_new;
    std::vector<void*> particles; // empty until initialize_base; heaviest first after advances
};

} // namespace Vudaviz
