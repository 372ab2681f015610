// The models of a recognition database: labels, numbers, group masks and the engine databases
// that hold them (one with every model, one per group mask asked for).
#include <crvobjrec/ruzade_database.h>
#include <crvobjrec/ruzade_internals.h>
#include <crvobjrec/ruzade_keypoint_list.h>

#include "engine_records.h"
#include "flag_table.h"
#include "ruzade_database_impl.h"
#include "ruzade_keypoint_list_impl.h"
#include "ruzade_log.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <ostream>

namespace Vudaviz {

namespace {

constexpr uint32_t kDescriptorLengthOfType[] = {0, 128, 36, 512};

// Each set bit of a mask, lowest first.
template <class Visit> unsigned long for_each_bit(uint32_t mask, Visit visit) {
    for (uint32_t rest = mask; rest != 0; rest &= rest - 1) {
        const unsigned long result = visit(rest & (~rest + 1));
        if (result != RESULT_SUCCESS)
            return result;
    }
    return RESULT_SUCCESS;
}

_VIZI_RuzadeKeypointList* engine_list_of(const ModelEntry& entry) {
    return RuzAdeInternals::keypoint_list_peek_c(entry.list);
}

void fill_model_info(const ModelEntry& entry, RuzAdeDatabase::ModelInfo* info) {
    info->num = entry.number;
    info->label = entry.label;
    info->group = entry.group_mask;
    info->distance = entry.list->get_distance();
    const char* units = entry.list->get_distance_units();
    info->units = units != nullptr ? units : "";
    info->num_features = entry.list->get_results_ready() ? entry.list->get_num_features() : 0;
    info->width = entry.list->get_image_width();
    info->height = entry.list->get_image_height();
}

unsigned long model_info_of(const ModelEntry* entry, RuzAdeDatabase::ModelInfo* info) {
    if (entry == nullptr)
        return RESULT_NOT_FOUND;
    if (info == nullptr)
        return RESULT_PRECONDITION_ERROR;
    fill_model_info(*entry, info);
    return RESULT_SUCCESS;
}

// A decimal number that makes up the whole text.
bool parse_decimal(const char* text, uint32_t* value) {
    if (*text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (*end != '\0' || parsed > UINT32_MAX)
        return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

const char* after_prefix(const char* name, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return std::strncmp(name, prefix, n) == 0 ? name + n : nullptr;
}

// A new list (one reference, the caller's) sharing an engine list; null without memory.
RuzAdeKeypointList* list_sharing(_VIZI_RuzadeKeypointList* engine_list) {
    RuzAdeKeypointList* list = new (std::nothrow) RuzAdeKeypointList();
    if (list == nullptr)
        return nullptr;
    if (RuzAdeInternals::keypoint_list_set_c(list, engine_list) != RESULT_SUCCESS) {
        list->remove_ref();
        return nullptr;
    }
    return list;
}

} // namespace

uint32_t engine_descriptor_length(_VIZI_RuzadeKeypointType type) {
    return type < std::size(kDescriptorLengthOfType) ? kDescriptorLengthOfType[type] : 0;
}

// ---- Implementation ---------------------------------------------------------------------------

RuzAdeDatabaseImpl* RuzAdeDatabaseImpl::of(const RuzAdeDatabase* database) {
    return database != nullptr ? database->_impl : nullptr;
}

uint32_t RuzAdeDatabaseImpl::descriptor_length() const {
    if (!_numbers.empty() && _main_database != nullptr)
        return VIZI_ruzade_database_get_feature_vector_length(_main_database);
    return _main_new_options.feature_vector_length;
}

bool RuzAdeDatabaseImpl::fit_descriptor_length(uint32_t length) {
    bool fits = _main_database == nullptr ||
                VIZI_ruzade_database_get_feature_vector_length(_main_database) == length;
    for (const auto& [mask, database] : _groups)
        fits = fits && VIZI_ruzade_database_get_feature_vector_length(database.get()) == length;
    if (!_numbers.empty())
        return fits;
    if (!fits) {
        // Empty engine databases of another length are made again when next needed.
        _groups.clear();
        if (_main_database != nullptr) {
            VIZI_ruzade_database_destroy(_main_database);
            _main_database = nullptr;
        }
    }
    _main_new_options.feature_vector_length = length;
    _group_new_options.feature_vector_length = length;
    return true;
}

bool RuzAdeDatabaseImpl::ensure_main_database() {
    if (_main_database == nullptr)
        _main_database = VIZI_ruzade_database_new(&_main_new_options);
    return _main_database != nullptr;
}

_VIZI_RuzadeDatabase* RuzAdeDatabaseImpl::group_database(uint32_t mask) {
    if (mask == 0)
        return _main_database;
    if (const auto it = _groups.find(mask); it != _groups.end())
        return it->second.get();

    // Every engine database of one front database holds descriptors of one length.
    _VIZI_RuzadeDatabaseNewOptions options = _group_new_options;
    if (_main_database != nullptr)
        options.feature_vector_length =
            VIZI_ruzade_database_get_feature_vector_length(_main_database);
    EngineDatabasePtr database(VIZI_ruzade_database_new(&options));
    if (!database)
        return nullptr;
    auto forget = [&]() -> _VIZI_RuzadeDatabase* {
        for (const auto& [number, entry] : _numbers)
            entry->leave_if([mask](const GroupMembership& m) { return m.mask == mask; });
        return nullptr;
    };
    for (_VIZI_RuzadeModel* model = VIZI_ruzade_database_get_first(_main_database);
         model != nullptr; model = VIZI_ruzade_model_get_next(model)) {
        ModelEntry* entry = entry_of_engine_model(model);
        if (entry == nullptr || (entry->group_mask & mask) == 0)
            continue;
        GroupMembership* membership = entry->push_membership(mask);
        if (membership == nullptr)
            return forget();
        membership->model = VIZI_ruzade_database_add(database.get(), engine_list_of(*entry),
                                                     membership, &_add_options);
        if (membership->model == nullptr)
            return forget();
    }
    try {
        return _groups.emplace(mask, std::move(database)).first->second.get();
    } catch (const std::bad_alloc&) {
        return forget();
    }
}

bool RuzAdeDatabaseImpl::enter(std::unique_ptr<ModelEntry>& entry) {
    try {
        const auto [number_slot, number_new] = _numbers.try_emplace(entry->number);
        if (!number_new)
            return false;
        try {
            _labels[entry->label] = entry.get();
        } catch (const std::bad_alloc&) {
            _numbers.erase(number_slot);
            return false;
        }
        number_slot->second = std::move(entry);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void RuzAdeDatabaseImpl::erase(ModelEntry* entry) {
    entry->leave_if([](const GroupMembership&) { return true; });
    if (const auto it = _labels.find(entry->label); it != _labels.end() && it->second == entry)
        _labels.erase(it);
    _numbers.erase(entry->number);
}

ModelEntry* RuzAdeDatabaseImpl::find_label(const std::string& label) const {
    const auto it = _labels.find(label);
    return it != _labels.end() ? it->second : nullptr;
}

ModelEntry* RuzAdeDatabaseImpl::find_number(uint32_t number) const {
    const auto it = _numbers.find(number);
    return it != _numbers.end() ? it->second.get() : nullptr;
}

// ---- Models -----------------------------------------------------------------------------------

unsigned long RuzAdeDatabase::add_model(const std::string& label, RuzAdeKeypointList* list,
                                        uint32_t group) {
    LoggingCategoryPostfixed(&ruzade_log())
        .trace(">> add_model() label:%s group:0x%8.8lx", label.c_str(),
               static_cast<unsigned long>(group));
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (_impl->find_label(label) != nullptr)
        return RESULT_ALREADY_EXISTS;
    if (list == nullptr)
        return RESULT_PRECONDITION_ERROR;
    for (const auto& [number, entry] : _impl->_numbers) {
        if (entry->list == list) {
            ruzade_log().warn("Tried to add the same feature list twice.");
            return RESULT_ALREADY_EXISTS;
        }
    }
    const char* state = list->get_state_name();
    const StateMachine& list_states = keypoint_list_state_machine();
    if (state != nullptr && std::strcmp(state, list_states.name_of(KEYPOINT_LIST_INIT)) == 0) {
        ruzade_log().warn("Tried to add uninitialized keypoint list to database");
        return RESULT_FAILURE;
    }
    if (state != nullptr && std::strcmp(state, list_states.name_of(KEYPOINT_LIST_ERROR)) == 0) {
        ruzade_log().warn("Tried to add failed keypoint list to database");
        return RESULT_FAILURE;
    }
    _VIZI_RuzadeKeypointList* engine_list =
        list->wait_until_ready() ? RuzAdeInternals::keypoint_list_peek_c(list) : nullptr;
    if (engine_list == nullptr || engine_list_fields(engine_list).count == 0) {
        LoggingCategoryPostfixed(&ruzade_log())
            .trace("Tried to add an empty keypoint list to the database");
        return RESULT_PRECONDITION_ERROR;
    }
    const uint32_t list_length = engine_descriptor_length(engine_list_fields(engine_list).type);
    const uint32_t database_length = _impl->descriptor_length();
    if (list_length != database_length || !_impl->fit_descriptor_length(list_length)) {
        ruzade_log().warn(
            "database and keypoint list are incompatible [database-veclen=%u; image-veclen=%u]",
            database_length, list_length);
        return RESULT_FAILURE;
    }

    std::unique_ptr<ModelEntry> entry;
    try {
        entry.reset(new ModelEntry(label, list, _impl->_next_number, group, _impl));
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
    // A failure on the way takes the model out of every engine database it reached, so the
    // database is left as it was.
    const uint32_t old_group_mask = _impl->_group_mask;
    const bool had_main_database = _impl->_main_database != nullptr;
    auto undo = [&](unsigned long result) {
        entry->leave_if([](const GroupMembership&) { return true; });
        _impl->_group_mask = old_group_mask;
        if (!had_main_database && _impl->_main_database != nullptr) {
            VIZI_ruzade_database_destroy(_impl->_main_database);
            _impl->_main_database = nullptr;
        }
        return result;
    };
    const unsigned long registered = for_each_bit(
        group & ~_impl->_group_mask, [this](uint32_t bit) { return add_one_group(bit); });
    if (registered != RESULT_SUCCESS)
        return undo(registered);
    auto join = [&](_VIZI_RuzadeDatabase* database, uint32_t mask) {
        GroupMembership* membership = entry->push_membership(mask);
        if (membership == nullptr)
            return false;
        membership->model =
            VIZI_ruzade_database_add(database, engine_list, membership, &_impl->_add_options);
        return membership->model != nullptr;
    };
    for (const auto& [mask, database] : _impl->_groups) {
        if ((mask & group) != 0 && !join(database.get(), mask))
            return undo(RESULT_OUT_OF_MEMORY);
    }
    if (!_impl->ensure_main_database() || !join(_impl->_main_database, 0))
        return undo(RESULT_OUT_OF_MEMORY);
    if (!_impl->enter(entry))
        return undo(RESULT_OUT_OF_MEMORY);
    ++_impl->_next_number;
    return RESULT_SUCCESS;
}

unsigned long RuzAdeDatabase::add_hash(const std::string& label, RuzAdeKeypointList* list,
                                       uint32_t group) {
    return add_model(label, list, group);
}

unsigned long RuzAdeDatabase::remove_model(const std::string& label) {
    LoggingCategoryPostfixed(&ruzade_log()).trace(">> remove_model (%s)", label.c_str());
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    ModelEntry* entry = _impl->find_label(label);
    if (entry == nullptr)
        return RESULT_NOT_FOUND;
    _impl->erase(entry);
    return RESULT_SUCCESS;
}

unsigned long RuzAdeDatabase::remove_hash(const std::string& label) {
    return remove_model(label);
}

unsigned long RuzAdeDatabase::add_one_group(uint32_t bit) {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    _impl->_group_mask |= bit;
    return RESULT_SUCCESS;
}

unsigned long RuzAdeDatabase::remove_group(uint32_t mask) {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (mask == 0)
        return RESULT_INVALID_ARGUMENT;
    return for_each_bit(mask & _impl->_group_mask,
                        [this](uint32_t bit) { return remove_one_group(bit); });
}

unsigned long RuzAdeDatabase::remove_one_group(uint32_t bit) {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    for (auto it = _impl->_numbers.begin(); it != _impl->_numbers.end();) {
        ModelEntry* entry = (it++)->second.get();
        if (entry->group_mask == bit) {
            _impl->erase(entry);
        } else if ((entry->group_mask & bit) != 0) {
            entry->group_mask &= ~bit;
            entry->leave_if([bit](const GroupMembership& m) { return (m.mask & bit) != 0; });
        }
    }
    std::erase_if(_impl->_groups, [bit](const auto& group) { return (group.first & bit) != 0; });
    _impl->_group_mask &= ~bit;
    return RESULT_SUCCESS;
}

unsigned long RuzAdeDatabase::set_model_group(const std::string& label, uint32_t mask) {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    ModelEntry* entry = _impl->find_label(label);
    if (entry == nullptr)
        return RESULT_NOT_FOUND;
    const uint32_t old = entry->group_mask;
    const uint32_t old_group_mask = _impl->_group_mask;
    const unsigned long registered = for_each_bit(
        mask & ~_impl->_group_mask, [this](uint32_t bit) { return add_one_group(bit); });
    if (registered != RESULT_SUCCESS) {
        _impl->_group_mask = old_group_mask;
        return registered;
    }
    // Joining can fail and leaving cannot, so the model joins first; a failed join is undone
    // and the model keeps its groups.
    auto joins = [mask, old](uint32_t m) { return (m & mask) != 0 && (m & old) == 0; };
    _VIZI_RuzadeKeypointList* engine_list = engine_list_of(*entry);
    for (const auto& [m, database] : _impl->_groups) {
        if (!joins(m))
            continue;
        GroupMembership* membership = entry->push_membership(m);
        if (membership != nullptr)
            membership->model = VIZI_ruzade_database_add(database.get(), engine_list, membership,
                                                         &_impl->_add_options);
        if (membership == nullptr || membership->model == nullptr) {
            entry->leave_if([&](const GroupMembership& g) { return g.mask != 0 && joins(g.mask); });
            _impl->_group_mask = old_group_mask;
            return RESULT_OUT_OF_MEMORY;
        }
    }
    entry->leave_if(
        [mask](const GroupMembership& g) { return g.mask != 0 && (g.mask & mask) == 0; });
    entry->group_mask = mask;
    return RESULT_SUCCESS;
}

unsigned long RuzAdeDatabase::set_model_label(uint32_t number, const std::string& label) {
    LoggingCategoryPostfixed(&ruzade_log())
        .trace("Set model '%u' to be labelled '%s'", number, label.c_str());
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (_impl->find_label(label) != nullptr) {
        ruzade_log().warn("Label '%s' is already in use in the database.", label.c_str());
        return RESULT_ALREADY_EXISTS;
    }
    ModelEntry* entry = _impl->find_number(number);
    if (entry == nullptr) {
        ruzade_log().warn("Model '%u' is not in the database.", number);
        return RESULT_NOT_FOUND;
    }
    try {
        std::string new_label = label;
        _impl->_labels[new_label] = entry;
        _impl->_labels.erase(entry->label);
        entry->label = std::move(new_label);
    } catch (const std::bad_alloc&) {
        _impl->_labels.erase(label);
        return RESULT_OUT_OF_MEMORY;
    }
    return RESULT_SUCCESS;
}

unsigned long RuzAdeDatabase::set_model_distance(uint32_t number, float distance,
                                                 const std::string& units) {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    ModelEntry* entry = _impl->find_number(number);
    if (entry == nullptr)
        return RESULT_NOT_FOUND;
    // The list's refusal (negative distance, units that are not a distance) is the answer.
    return entry->list->set_distance(distance, units);
}

bool RuzAdeDatabase::has_model_by_label(const std::string& label) const {
    return _impl != nullptr && _impl->find_label(label) != nullptr;
}

bool RuzAdeDatabase::has_hash_by_name(const std::string& label) const {
    return has_model_by_label(label);
}

unsigned long RuzAdeDatabase::get_model_info_by_label(const std::string& label,
                                                      ModelInfo* info) const {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    return model_info_of(_impl->find_label(label), info);
}

unsigned long RuzAdeDatabase::get_model_info_by_number(uint32_t number, ModelInfo* info) const {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    return model_info_of(_impl->find_number(number), info);
}

unsigned RuzAdeDatabase::get_num_group_models(uint32_t mask) const {
    if (_impl == nullptr)
        return 0;
    if (mask == 0)
        return VIZI_ruzade_database_get_num_models(_impl->_main_database);
    if (const auto it = _impl->_groups.find(mask); it != _impl->_groups.end())
        return VIZI_ruzade_database_get_num_models(it->second.get());
    unsigned count = 0;
    for (const auto& [number, entry] : _impl->_numbers)
        count += (entry->group_mask & mask) != 0 ? 1 : 0;
    return count;
}

unsigned long RuzAdeDatabase::get_model_feature_points(uint32_t number,
                                                       std::vector<FeaturePoint>* out) const {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    const ModelEntry* entry = _impl->find_number(number);
    if (entry == nullptr)
        return RESULT_NOT_FOUND;
    return entry->list->get_feature_points(out);
}

unsigned long RuzAdeDatabase::get_all_models(std::vector<ModelInfo>* out) const {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (_impl->_main_database == nullptr)
        return RESULT_SUCCESS;
    if (out == nullptr)
        return RESULT_PRECONDITION_ERROR;
    try {
        for (_VIZI_RuzadeModel* model = VIZI_ruzade_database_get_first(_impl->_main_database);
             model != nullptr; model = VIZI_ruzade_model_get_next(model)) {
            if (const ModelEntry* entry = entry_of_engine_model(model)) {
                out->emplace_back();
                fill_model_info(*entry, &out->back());
            }
        }
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
    return RESULT_SUCCESS;
}

unsigned long RuzAdeDatabase::maybe_rebuild() {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (_impl->_main_database == nullptr)
        return RESULT_FAILURE;
    VIZI_ruzade_database_maybe_rebuild(_impl->_main_database);
    return RESULT_SUCCESS;
}

// ---- Flags ------------------------------------------------------------------------------------

unsigned long RuzAdeDatabase::set_flag(const char* name, ...) {
    va_list args;
    va_start(args, name);
    const unsigned long answer = set_flag_frame(
        "RuzAdeDatabase", _impl != nullptr, name, RESULT_INVALID_ARGUMENT,
        [&](unsigned long& result) {
            auto is = [name](const char* flag) { return std::strcmp(name, flag) == 0; };
            if (is("allow-merging")) {
                _impl->_add_options.allow_merging = va_arg(args, int) != 0 ? 1 : 0;
            } else if (is("max-dip") || is("feature-quality")) {
                const double value = va_arg(args, double);
                _impl->_add_options.max_dip = static_cast<float>(value);
                LoggingCategoryPostfixed(&ruzade_log()).trace("setting %s to %.7f", name, value);
            } else if (is("num-neighbors")) {
                _impl->_add_options.num_neighbors = va_arg(args, unsigned);
                LoggingCategoryPostfixed(&ruzade_log())
                    .trace("setting %s to %u", name, _impl->_add_options.num_neighbors);
            } else if (is("lazy-database-rebuild")) {
                _impl->_lazy_database_rebuild = va_arg(args, int) != 0;
            } else if (is("group-rebuilding")) {
                _impl->_group_rebuilding = va_arg(args, int) != 0;
            } else if (is("feature-type") || is("keypoint-type")) {
                const char* type = va_arg(args, const char*);
                if (type == nullptr) {
                    result = RESULT_INVALID_ARGUMENT;
                } else {
                    // Only the descriptor length changes: the group-rebuilding switch stays as it
                    // was.
                    const uint32_t length = std::strcmp(type, "small") == 0 ? 36 : 128;
                    _impl->_main_new_options.feature_vector_length = length;
                    _impl->_group_new_options.feature_vector_length = length;
                }
            } else if (is("dump-mem-usage")) {
            } else if (const char* label = after_prefix(name, "disable-model:");
                       label != nullptr || after_prefix(name, "enable-model:") != nullptr) {
                const bool disable = label != nullptr;
                if (!disable)
                    label = after_prefix(name, "enable-model:");
                ModelEntry* entry = _impl->find_label(label);
                if (entry == nullptr) {
                    ruzade_log().warn("model %s not found in database", label);
                    result = RESULT_NOT_FOUND;
                } else {
                    for (GroupMembership* m = entry->memberships.get(); m != nullptr;
                         m = m->next.get()) {
                        _VIZI_RuzadeDatabase* database = VIZI_ruzade_model_get_database(m->model);
                        if (!disable)
                            VIZI_ruzade_database_enable_model(database, m->model);
                        else if (!VIZI_ruzade_database_disable_model(database, m->model))
                            result = RESULT_OUT_OF_MEMORY;
                    }
                }
            } else {
                return false;
            }
            return true;
        });
    va_end(args);
    return answer;
}

unsigned long RuzAdeDatabase::get_flag(const char* name, void* value) const {
    if (name == nullptr || value == nullptr)
        return RESULT_PRECONDITION_ERROR;
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    auto is = [name](const char* flag) { return std::strcmp(name, flag) == 0; };
    if (is("allow-merging")) {
        *static_cast<bool*>(value) = _impl->_add_options.allow_merging != 0;
        return RESULT_SUCCESS;
    }
    if (is("max-dip") || is("feature-quality")) {
        *static_cast<double*>(value) = _impl->_add_options.max_dip;
        return RESULT_SUCCESS;
    }
    if (is("num-neighbors")) {
        *static_cast<uint32_t*>(value) = _impl->_add_options.num_neighbors;
        return RESULT_SUCCESS;
    }
    if (is("lazy-database-rebuild")) {
        *static_cast<bool*>(value) = _impl->_lazy_database_rebuild;
        return RESULT_SUCCESS;
    }
    if (is("group-rebuilding")) {
        *static_cast<bool*>(value) = _impl->_group_rebuilding;
        return RESULT_SUCCESS;
    }
    uint32_t index = 0;
    if (const char* text = after_prefix(name, "keypoint-list-for-model:");
        text != nullptr && parse_decimal(text, &index)) {
        if (_impl->_main_database == nullptr)
            return RESULT_FAILURE;
        _VIZI_RuzadeModel* model = VIZI_ruzade_database_get_first(_impl->_main_database);
        for (uint32_t i = 0; model != nullptr && i < index; ++i)
            model = VIZI_ruzade_model_get_next(model);
        if (model == nullptr)
            return RESULT_FAILURE;
        _VIZI_RuzadeKeypointList* engine_list = VIZI_ruzade_model_get_keypoints(model);
        RuzAdeKeypointList* list = list_sharing(engine_list);
        VIZI_ruzade_keypoint_list_unref(engine_list);
        if (list == nullptr)
            return RESULT_OUT_OF_MEMORY;
        *static_cast<RuzAdeKeypointList**>(value) = list;
        return RESULT_SUCCESS;
    }
    if (const char* text = after_prefix(name, "keypoint-list-for-model-by-number:");
        text != nullptr && parse_decimal(text, &index)) {
        if (_impl->_main_database == nullptr)
            return RESULT_FAILURE;
        const ModelEntry* entry = _impl->find_number(index);
        if (entry == nullptr)
            return RESULT_NOT_FOUND;
        RuzAdeKeypointList* list = list_sharing(engine_list_of(*entry));
        if (list == nullptr)
            return RESULT_OUT_OF_MEMORY;
        *static_cast<RuzAdeKeypointList**>(value) = list;
        return RESULT_SUCCESS;
    }
    return unknown_flag("RuzAdeDatabase", "get_flag", name, RESULT_INVALID_ARGUMENT);
}

std::ostream& operator<<(std::ostream& os, const RuzAdeDatabase::ModelInfo& info) {
    char group[16];
    std::snprintf(group, sizeof group, "0x%8.8lx", static_cast<unsigned long>(info.group));
    os << " num: " << info.num << "\n"
       << " label: " << info.label << "\n"
       << " distance: " << info.distance << " " << info.units << "\n"
       << " num_features: " << info.num_features << "\n"
       << " group: " << group << "\n"
       << " width: " << info.width << "\n"
       << " height: " << info.height << "\n";
    return os;
}

} // namespace Vudaviz
