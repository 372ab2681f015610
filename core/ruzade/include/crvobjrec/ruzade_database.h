#pragma once

#include <crvbase/object.h>
#include <crvobjrec/feature_point.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

typedef struct _VIZI_RuzadeReader _VIZI_RuzadeReader;
typedef struct _VIZI_RuzadeWriter _VIZI_RuzadeWriter;

namespace Vudaviz {

class RuzAdeDatabaseImpl;
class RuzAdeKeypointList;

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

    // One model as callers see it.
    struct CRVOBJREC_API ModelInfo {
        uint32_t num = 0;
        std::string label;
        uint32_t group = 0;
        float distance = 0.0f;
        std::string units;
        uint32_t num_features = 0;
        // Of the picture the model was trained from.
        uint32_t width = 0;
        uint32_t height = 0;
    };

    // Models. Each is a keypoint list under a unique label, numbered 1, 2, ... in the order
    // added (numbers are never reused), in the groups of its mask.
    unsigned long add_model(const std::string& label, RuzAdeKeypointList* list, uint32_t group);
    unsigned long add_hash(const std::string& label, RuzAdeKeypointList* list, uint32_t group);
    unsigned long remove_model(const std::string& label);
    unsigned long remove_hash(const std::string& label);
    unsigned long remove_group(uint32_t mask);
    unsigned long set_model_group(const std::string& label, uint32_t mask);
    unsigned long set_model_label(uint32_t number, const std::string& label);
    unsigned long set_model_distance(uint32_t number, float distance, const std::string& units);
    bool has_model_by_label(const std::string& label) const;
    bool has_hash_by_name(const std::string& label) const;
    unsigned long get_model_info_by_label(const std::string& label, ModelInfo* info) const;
    unsigned long get_model_info_by_number(uint32_t number, ModelInfo* info) const;
    // Models sharing a bit with the mask; every model for 0.
    unsigned get_num_group_models(uint32_t mask) const;
    unsigned long get_model_feature_points(uint32_t number, std::vector<FeaturePoint>* out) const;
    // Appends one record per model, in the engine's order.
    unsigned long get_all_models(std::vector<ModelInfo>* out) const;
    unsigned long maybe_rebuild();

    // Tunables by name; one value of the name's type follows the name.
    unsigned long set_flag(const char* name, ...);
    unsigned long get_flag(const char* name, void* value) const;

    // Files. Saving writes format 3.1; loading reads formats 3.1 and 3.0 and adds to what the
    // database holds, giving the loaded models the group mask.
    unsigned long save_to(const char* filename);
    unsigned long save_to(std::ostream& stream);
    unsigned long save();
    unsigned long save_group(const char* filename, uint32_t group);
    unsigned long save_group_with_writer(_VIZI_RuzadeWriter* writer, uint32_t group);
    unsigned long load_from(const char* filename);
    unsigned long load_from(std::istream& stream);
    unsigned long load_from(const void* data, unsigned size);
    unsigned long load_group(const char* filename, uint32_t group, bool merge);
    unsigned long load_group_from_reader(_VIZI_RuzadeReader* reader, uint32_t group, bool merge);
    unsigned long load_file_list_fast(const std::vector<std::string>& files);

    // The process-wide registry of databases by file name. get_by_filename hands out a
    // reference of the caller's; try_by_filename adds none.
    static RuzAdeDatabase* get_by_filename(const char* filename, bool create,
                                           unsigned long* result);
    static RuzAdeDatabase* try_by_filename(const char* filename);
    static void set_by_filename(const char* filename, RuzAdeDatabase* database);

protected:
    ~RuzAdeDatabase() override;

    unsigned long add_one_group(uint32_t bit);
    unsigned long remove_one_group(uint32_t bit);

private:
    friend class RuzAdeDatabaseImpl;
    friend struct RuzAdeInternals;

    RuzAdeDatabaseImpl* _impl;
};

CRVOBJREC_API std::ostream& operator<<(std::ostream& os, const RuzAdeDatabase::ModelInfo& info);

} // namespace Vudaviz
