#pragma once

#include <crvbase/object.h>

namespace Vudaviz {

class RuzAdeDatabaseImpl;

// Trained recognition models.
class CRVOBJREC_API RuzAdeDatabase : public ObjectImpl {
public:
    static const char* const INTERFACE_ID;

    RuzAdeDatabase();
    RuzAdeDatabase(const RuzAdeDatabase&) = delete;
    RuzAdeDatabase& operator=(const RuzAdeDatabase&) = delete;

    unsigned long obtain_interface(unsigned long unused, const char* id, void** out) override;

    // State machine.
    const char* get_state_name() const;
    bool get_results_ready() const;
    bool wait_until_ready() const;

    // Counters.
    unsigned get_num_models() const;
    unsigned get_total_num_features() const;
    unsigned get_total_hash_size() const;
    // Groups of the group mask, plus one for the main database.
    unsigned get_num_groups() const;

protected:
    ~RuzAdeDatabase() override;

private:
    friend class RuzAdeDatabaseImpl;
    friend struct RuzAdeInternals;

    RuzAdeDatabaseImpl* _impl;
};

} // namespace Vudaviz
