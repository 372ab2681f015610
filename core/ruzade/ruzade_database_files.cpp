// Database files: saving in format 3.1, loading formats 3.1 and 3.0, loading many files at once.
#include <crvobjrec/ruzade_database.h>
#include <crvobjrec/ruzade_internals.h>
#include <crvobjrec/ruzade_keypoint_list.h>
#include <crvobjrec/ruzade_stream_io.h>

#include "engine_records.h"
#include "held_ref.h"
#include "model_annotations.h"
#include "ruzade_database_impl.h"
#include "ruzade_log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace Vudaviz {

namespace {

constexpr uint8_t kMagic31[4] = {0x00, 'O', 'D', 'B'};
constexpr uint8_t kMagic30[4] = {'Z', 'I', 'Z', 'I'};

struct DatabaseInfoFree {
    void operator()(_VIZI_Ruzade3_1DatabaseInfo* info) const {
        VIZI_ruzade_3_1_database_info_free(info);
    }
};
using DatabaseInfoPtr = std::unique_ptr<_VIZI_Ruzade3_1DatabaseInfo, DatabaseInfoFree>;

struct ReaderDestroy {
    void operator()(_VIZI_RuzadeReader* reader) const { VIZI_ruzade_reader_destroy(reader); }
};
using ReaderPtr = std::unique_ptr<_VIZI_RuzadeReader, ReaderDestroy>;

struct WriterDestroy {
    void operator()(_VIZI_RuzadeWriter* writer) const { VIZI_ruzade_writer_destroy(writer); }
};
using WriterPtr = std::unique_ptr<_VIZI_RuzadeWriter, WriterDestroy>;

// A block of the engine's memory writer, which is the C library's.
struct BlockFree {
    void operator()(void* block) const { std::free(block); }
};
using WrittenBlock = std::unique_ptr<void, BlockFree>;

_VIZI_Ruzade3_1DatabaseInfoFields database_info_fields(const _VIZI_Ruzade3_1DatabaseInfo* info) {
    _VIZI_Ruzade3_1DatabaseInfoFields fields;
    std::memcpy(&fields, info, sizeof fields);
    return fields;
}

_VIZI_Ruzade3_1KeypointListInfoFields
list_info_fields(const _VIZI_Ruzade3_1KeypointListInfo* info) {
    _VIZI_Ruzade3_1KeypointListInfoFields fields;
    std::memcpy(&fields, info, sizeof fields);
    return fields;
}

void trace(const char* format, unsigned long value) {
    LoggingCategoryPostfixed(&ruzade_log()).trace(format, value);
}

// Reads exactly `length` bytes; a source that ends early gives "Too short".
int read_exact(_VIZI_RuzadeReader* reader, void* buffer, uint32_t length) {
    uint32_t done = 0;
    while (done < length) {
        uint32_t count = 0;
        const int status = VIZI_ruzade_reader_read(reader, static_cast<char*>(buffer) + done,
                                                   length - done, &count);
        if (status != 0)
            return status;
        if (count == 0)
            return 4;
        done += count;
    }
    return 0;
}

// Reads the four bytes that name a file's format.
unsigned long read_magic(_VIZI_RuzadeReader* reader, uint8_t magic[4]) {
    const int status = read_exact(reader, magic, 4);
    if (status == 0)
        return RESULT_SUCCESS;
    ruzade_log().warn("error reading magic from database: %s",
                      VIZI_ruzade_io_status_string(status));
    return io_status_to_result(status);
}

// One model read from a file, not yet in the database.
struct LoadedModel {
    std::string label;
    HeldRef<RuzAdeKeypointList> list;
    _VIZI_RuzadeKeypoint* const* keypoints = nullptr; // the description's, in file order
};

// The models of a 3.1 description, checked the way an untrusted file must be: every list holds
// keypoints and its distance annotation has the size of one. `length` gets the descriptor
// length of the file's keypoints.
unsigned long read_models(const _VIZI_Ruzade3_1DatabaseInfoFields& info,
                          std::vector<LoadedModel>* models, uint32_t* length) {
    try {
        models->reserve(info.num_lists);
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < info.num_lists; ++i) {
        const _VIZI_Ruzade3_1KeypointListInfoFields fields = list_info_fields(info.lists[i]);
        if (fields.list == nullptr || engine_list_fields(fields.list).count == 0 ||
            fields.keypoints == nullptr)
            return RESULT_UNSUPPORTED_FORMAT;
        for (uint32_t a = 0; a < fields.num_annotations; ++a)
            if (fields.tags[a] == MODEL_DISTANCE_TAG && fields.lengths[a] != 16)
                return RESULT_UNSUPPORTED_FORMAT;
        LoadedModel model;
        try {
            model.list.adopt(keypoint_list_from_model_info(info.lists[i], &model.label));
        } catch (const std::bad_alloc&) {
            return RESULT_OUT_OF_MEMORY;
        }
        if (model.list.get() == nullptr)
            return RESULT_OUT_OF_MEMORY;
        model.keypoints = fields.keypoints;
        models->push_back(std::move(model));
    }
    *length = 0;
    if (!models->empty())
        *length =
            engine_descriptor_length(engine_keypoint_fields(models->front().keypoints[0]).type);
    // Keypoints without descriptors cannot be matched.
    return *length != 0 ? RESULT_SUCCESS : RESULT_UNSUPPORTED_FORMAT;
}

// Labels entered without the one-by-one checks must still be unique: a file that repeats one
// is refused, and so is one that repeats a label of the database.
unsigned long check_labels(const std::vector<LoadedModel>& models, const RuzAdeDatabaseImpl& impl,
                           const std::set<std::string>* more = nullptr) {
    try {
        std::set<std::string> seen;
        for (const LoadedModel& model : models) {
            if (!seen.insert(model.label).second)
                return RESULT_UNSUPPORTED_FORMAT;
        }
        for (const LoadedModel& model : models) {
            if (impl.find_label(model.label) != nullptr ||
                (more != nullptr && more->count(model.label) != 0))
                return RESULT_ALREADY_EXISTS;
        }
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
    return RESULT_SUCCESS;
}

// Joins the merged keypoints of a file's merge groups in one engine database.
void apply_merge_groups(_VIZI_RuzadeDatabase* database,
                        const std::vector<std::vector<_VIZI_RuzadeKeypoint*>>& groups) {
    for (const auto& group : groups)
        if (group.size() >= 2)
            VIZI_ruzade_database_merge_keys(database, static_cast<uint32_t>(group.size()),
                                            group.data());
}

// The file's merge groups as keypoints of its models (a pair naming no keypoint is left out).
bool merge_groups_of(const _VIZI_Ruzade3_1DatabaseInfoFields& info,
                     const std::vector<LoadedModel>& models,
                     std::vector<std::vector<_VIZI_RuzadeKeypoint*>>* out) {
    try {
        for (uint32_t g = 0; g < info.num_merge_groups; ++g) {
            const _VIZI_Ruzade3_1MergeGroupFields& group = info.merge_groups[g];
            std::vector<_VIZI_RuzadeKeypoint*> members;
            for (uint32_t m = 0; m < group.count; ++m) {
                const uint32_t list = group.pairs[2 * m], key = group.pairs[2 * m + 1];
                if (list < models.size() &&
                    key < engine_list_fields(
                              RuzAdeInternals::keypoint_list_peek_c(models[list].list.get()))
                              .count)
                    members.push_back(models[list].keypoints[key]);
            }
            // Joining splices each later key in right after the first, so the rest go last to
            // first and the group keeps its stored order.
            if (members.size() >= 2) {
                std::reverse(members.begin() + 1, members.end());
                out->push_back(std::move(members));
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

struct AnnotateContext {
    bool failed = false;
};

// Writes a model's label, distance and units into its keypoint-list record.
int annotate_model(_VIZI_Ruzade3_1KeypointListInfo* info, void* user_data, void* argument) {
    const ModelEntry* entry = static_cast<GroupMembership*>(user_data)->entry;
    if (!annotate_model_keypoint_list(info, entry->label, entry->list))
        static_cast<AnnotateContext*>(argument)->failed = true;
    // The model stays in the file either way; a failed annotation fails the whole save.
    return 1;
}

struct UpgradeContext {
    RuzAdeDatabase* database;
    uint32_t group;
};

// Turns one model of a 3.0 model set into a model of the database.
void upgrade_model(_VIZI_Ruzade3_0Model* record, void* argument) {
    auto* context = static_cast<UpgradeContext*>(argument);
    _VIZI_Ruzade3_0ModelFields model;
    std::memcpy(&model, record, sizeof model);
    if (model.list == nullptr || model.name == nullptr)
        return;
    HeldRef<RuzAdeKeypointList> list;
    list.adopt(new (std::nothrow) RuzAdeKeypointList());
    if (list.get() == nullptr ||
        RuzAdeInternals::keypoint_list_set_c(list.get(), model.list) != RESULT_SUCCESS)
        return;
    // Version 3 stores no units and version 4 may store none: such a model keeps its distance
    // without units rather than being left out.
    const bool has_units = model.text != nullptr && model.text[0] != '\0';
    const unsigned long distance_set = has_units ? list.get()->set_distance(model.value, model.text)
                                                 : list.get()->set_distance(model.value);
    if (distance_set != RESULT_SUCCESS) {
        ruzade_log().error("Upgrade_ruzade_3_0_model... bad distance units");
        return;
    }
    if (context->database->add_model(model.name, list.get(), context->group) != RESULT_SUCCESS)
        ruzade_log().warn("Upgrade_ruzade_3_0_model... add_model failed");
}

} // namespace

// ---- Loading ----------------------------------------------------------------------------------

namespace {

// Enters models without the one-by-one checks and adds them to the main database and to every
// group database that shares a bit with the group, then joins the file's merged keypoints in
// each of those databases. On failure every model it added is taken out again.
unsigned long add_models_fast(RuzAdeDatabaseImpl& impl, std::vector<LoadedModel>& models,
                              uint32_t group,
                              const std::vector<std::vector<_VIZI_RuzadeKeypoint*>>* merge_groups) {
    // The file says which keypoints are merged; nothing else is searched for.
    _VIZI_RuzadeDatabaseAddOptions options = impl._add_options;
    options.allow_merging = 0;
    const bool had_main_database = impl._main_database != nullptr;
    const uint32_t first_number = impl._next_number;
    std::vector<ModelEntry*> added;
    auto undo = [&]() {
        for (ModelEntry* entry : added)
            impl.erase(entry);
        impl._next_number = first_number;
        if (!had_main_database && impl._numbers.empty() && impl._main_database != nullptr) {
            VIZI_ruzade_database_destroy(impl._main_database);
            impl._main_database = nullptr;
        }
        return RESULT_OUT_OF_MEMORY;
    };
    try {
        added.reserve(models.size());
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
    if (!impl.ensure_main_database())
        return undo();
    for (LoadedModel& model : models) {
        std::unique_ptr<ModelEntry> entry;
        try {
            entry.reset(
                new ModelEntry(model.label, model.list.get(), impl._next_number, group, &impl));
        } catch (const std::bad_alloc&) {
            return undo();
        }
        _VIZI_RuzadeKeypointList* engine_list =
            RuzAdeInternals::keypoint_list_peek_c(model.list.get());
        auto join = [&](_VIZI_RuzadeDatabase* database, uint32_t mask) {
            GroupMembership* membership = entry->push_membership(mask);
            if (membership != nullptr)
                membership->model =
                    VIZI_ruzade_database_add(database, engine_list, membership, &options);
            return membership != nullptr && membership->model != nullptr;
        };
        bool joined = true;
        for (const auto& [mask, database] : impl._groups)
            joined = joined && ((mask & group) == 0 || join(database.get(), mask));
        joined = joined && join(impl._main_database, 0);
        ModelEntry* raw = entry.get();
        if (!joined || !impl.enter(entry)) {
            entry->leave_if([](const GroupMembership&) { return true; });
            return undo();
        }
        added.push_back(raw);
        ++impl._next_number;
    }
    if (merge_groups != nullptr) {
        for (const auto& [mask, database] : impl._groups)
            if ((mask & group) != 0)
                apply_merge_groups(database.get(), *merge_groups);
        apply_merge_groups(impl._main_database, *merge_groups);
    }
    return RESULT_SUCCESS;
}

} // namespace

unsigned long RuzAdeDatabase::load_group_from_reader(_VIZI_RuzadeReader* reader, uint32_t group,
                                                     bool merge) {
    trace("Loading onto group 0x%8.8lx", group);
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (reader == nullptr)
        return RESULT_INVALID_ARGUMENT;
    uint8_t magic[4];
    if (const unsigned long result = read_magic(reader, magic); result != RESULT_SUCCESS)
        return result;
    // The group is known to the database from here on, whatever the rest of the file holds.
    _impl->_group_mask |= group;

    unsigned long result = RESULT_SUCCESS;
    if (std::memcmp(magic, kMagic31, 4) == 0) {
        DatabaseInfoPtr info(VIZI_ruzade_3_1_deserialize_database(reader, 0));
        if (!info) {
            ruzade_log().warn("error reading 3.1 format database");
            return RESULT_IO_ERROR;
        }
        const _VIZI_Ruzade3_1DatabaseInfoFields fields = database_info_fields(info.get());
        std::vector<LoadedModel> models;
        std::vector<std::vector<_VIZI_RuzadeKeypoint*>> merge_groups;
        uint32_t length = 0;
        if (fields.num_lists != 0) {
            result = read_models(fields, &models, &length);
            if (result != RESULT_SUCCESS)
                return result;
            if (length != _impl->descriptor_length() && !_impl->_numbers.empty()) {
                ruzade_log().warn(
                    "tried to merge a database from file with the wrong types of features");
                return RESULT_UNSUPPORTED_FORMAT;
            }
            if (!_impl->fit_descriptor_length(length))
                return RESULT_UNSUPPORTED_FORMAT;
            if (!_impl->_numbers.empty() && !merge) {
                // Each model with every check of an ordinary add; refused ones are left out.
                for (LoadedModel& model : models)
                    add_model(model.label, model.list.get(), group);
            } else {
                result = check_labels(models, *_impl);
                if (result == RESULT_SUCCESS && !merge_groups_of(fields, models, &merge_groups))
                    result = RESULT_OUT_OF_MEMORY;
                if (result == RESULT_SUCCESS)
                    result = add_models_fast(*_impl, models, group, &merge_groups);
                if (result != RESULT_SUCCESS)
                    return result;
            }
        }
    } else if (std::memcmp(magic, kMagic30, 4) == 0) {
        UpgradeContext context{this, group};
        const int status =
            VIZI_ruzade_compatibility__load_modelset_3_0(reader, 0, upgrade_model, &context);
        if (status != 0) {
            ruzade_log().warn("Error loading objrec database: %s",
                              VIZI_ruzade_io_status_string(status));
            return io_status_to_result(status);
        }
    } else {
        ruzade_log().warn(
            "bad magic value (0x%02x 0x%02x 0x%02x 0x%02x): not a known database format", magic[0],
            magic[1], magic[2], magic[3]);
        return RESULT_UNSUPPORTED_FORMAT;
    }
    return result;
}

unsigned long RuzAdeDatabase::load_group(const char* filename, uint32_t group, bool merge) {
    LoggingCategoryPostfixed(&ruzade_log())
        .trace("Loading '%s' onto group 0x%8.8lx", filename != nullptr ? filename : "",
               static_cast<unsigned long>(group));
    ReaderPtr reader(filename != nullptr ? VIZI_ruzade_reader_from_filename(filename) : nullptr);
    if (!reader) {
        ruzade_log().warn("File '%s' not found", filename != nullptr ? filename : "");
        return RESULT_NOT_FOUND;
    }
    return load_group_from_reader(reader.get(), group, merge);
}

unsigned long RuzAdeDatabase::load_from(const char* filename) {
    return load_group(filename, 0, false);
}

unsigned long RuzAdeDatabase::load_from(std::istream& stream) {
    ReaderPtr reader(VIZI_ruzade_reader_from_istream(stream));
    if (!reader)
        return RESULT_IO_ERROR;
    return load_group_from_reader(reader.get(), 0, false);
}

unsigned long RuzAdeDatabase::load_from(const void* data, unsigned size) {
    ReaderPtr reader(VIZI_ruzade_reader_from_memory(data, size, const_cast<void*>(data), nullptr));
    if (!reader)
        return RESULT_IO_ERROR;
    return load_group_from_reader(reader.get(), 0, false);
}

unsigned long RuzAdeDatabase::load_file_list_fast(const std::vector<std::string>& files) {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    // Merged keypoints of every file, joined once all files are in.
    std::vector<std::vector<_VIZI_RuzadeKeypoint*>> merge_groups;
    auto finish = [&](unsigned long result) {
        if (_impl->_main_database != nullptr)
            apply_merge_groups(_impl->_main_database, merge_groups);
        return result;
    };
    for (const std::string& file : files) {
        LoggingCategoryPostfixed(&ruzade_log()).trace("loading database file %s", file.c_str());
        ReaderPtr reader(VIZI_ruzade_reader_from_filename(file.c_str()));
        if (!reader)
            continue;
        uint8_t magic[4];
        const int status = read_exact(reader.get(), magic, 4);
        if (status != 0) {
            ruzade_log().warn("error reading magic from database: %s",
                              VIZI_ruzade_io_status_string(status));
            return finish(io_status_to_result(status));
        }
        if (std::memcmp(magic, kMagic31, 4) != 0) {
            ruzade_log().warn("bad database magic value (0x%02x 0x%02x 0x%02x 0x%02x)", magic[0],
                              magic[1], magic[2], magic[3]);
            return finish(RESULT_FAILURE);
        }
        DatabaseInfoPtr info(VIZI_ruzade_3_1_deserialize_database(reader.get(), 0));
        if (!info) {
            ruzade_log().warn("error reading 3.1 format database");
            return finish(RESULT_UNSUPPORTED_FORMAT);
        }
        const _VIZI_Ruzade3_1DatabaseInfoFields fields = database_info_fields(info.get());
        if (fields.num_lists == 0)
            continue;
        std::vector<LoadedModel> models;
        uint32_t length = 0;
        unsigned long result = read_models(fields, &models, &length);
        if (result != RESULT_SUCCESS)
            return finish(result);
        if (length != _impl->descriptor_length() && !_impl->_numbers.empty()) {
            ruzade_log().warn("tried to load a database from file wrong feature type");
            return finish(RESULT_UNSUPPORTED_FORMAT);
        }
        if (!_impl->fit_descriptor_length(length))
            return finish(RESULT_UNSUPPORTED_FORMAT);
        const size_t groups_before = merge_groups.size();
        result = check_labels(models, *_impl);
        if (result == RESULT_SUCCESS && !merge_groups_of(fields, models, &merge_groups))
            result = RESULT_OUT_OF_MEMORY;
        // The loaded models belong to no group.
        if (result == RESULT_SUCCESS)
            result = add_models_fast(*_impl, models, 0, nullptr);
        if (result != RESULT_SUCCESS) {
            merge_groups.resize(groups_before);
            return finish(result);
        }
    }
    return finish(RESULT_SUCCESS);
}

// ---- Saving -----------------------------------------------------------------------------------

namespace {

// The models of one engine database in format 3.1, in a block of the C library.
unsigned long serialize_models(_VIZI_RuzadeDatabase* database, WrittenBlock* block,
                               uint32_t* size) {
    AnnotateContext context;
    DatabaseInfoPtr info(VIZI_ruzade_3_1_database_info_from_db(database, annotate_model, &context));
    if (!info || context.failed)
        return RESULT_OUT_OF_MEMORY;
    void* data = nullptr;
    *size = 0;
    WriterPtr writer(VIZI_ruzade_writer_for_memory(&data, size));
    if (!writer)
        return RESULT_OUT_OF_MEMORY;
    const bool written = VIZI_ruzade_3_1_serialize_database(writer.get(), info.get()) != 0;
    writer.reset();
    block->reset(data);
    if (!written) {
        ruzade_log().warn("Failed to save database.");
        return RESULT_IO_ERROR;
    }
    return RESULT_SUCCESS;
}

} // namespace

namespace {

// The whole file for a group of the database, made before anything is written so that a
// failure leaves the target as it was.
unsigned long make_file(RuzAdeDatabaseImpl* impl, uint32_t group, WrittenBlock* block,
                        uint32_t* size) {
    if (impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if ((group & ~impl->_group_mask) != 0)
        return RESULT_INVALID_ARGUMENT;
    _VIZI_RuzadeDatabase* database = impl->group_database(group);
    // An empty database is written as a database without models, which loads back as one.
    EngineDatabasePtr empty;
    if (database == nullptr && group == 0) {
        empty.reset(VIZI_ruzade_database_new(&impl->_main_new_options));
        database = empty.get();
    }
    if (database == nullptr)
        return RESULT_OUT_OF_MEMORY;
    return serialize_models(database, block, size);
}

} // namespace

unsigned long RuzAdeDatabase::save_group_with_writer(_VIZI_RuzadeWriter* writer, uint32_t group) {
    if (_impl != nullptr && writer == nullptr)
        return RESULT_INVALID_ARGUMENT;
    WrittenBlock block;
    uint32_t size = 0;
    if (const unsigned long result = make_file(_impl, group, &block, &size);
        result != RESULT_SUCCESS)
        return result;
    if (VIZI_ruzade_writer_write(writer, block.get(), size) != 0) {
        ruzade_log().warn("Failed to save database.");
        return RESULT_IO_ERROR;
    }
    return RESULT_SUCCESS;
}

unsigned long RuzAdeDatabase::save_group(const char* filename, uint32_t group) {
    WrittenBlock block;
    uint32_t size = 0;
    if (const unsigned long result = make_file(_impl, group, &block, &size);
        result != RESULT_SUCCESS)
        return result;
    WriterPtr writer(filename != nullptr ? VIZI_ruzade_writer_from_filename(filename) : nullptr);
    if (!writer) {
        ruzade_log().warn("Failed to open filename '%s' for saving database",
                          filename != nullptr ? filename : "");
        return RESULT_IO_ERROR;
    }
    // A failed write keeps the file writer from putting its file in place.
    if (VIZI_ruzade_writer_write(writer.get(), block.get(), size) != 0) {
        ruzade_log().warn("Failed to save database.");
        return RESULT_IO_ERROR;
    }
    // Destroying the writer puts the file in place; make sure it did.
    writer.reset();
    std::error_code error;
    if (std::filesystem::is_regular_file(filename, error) &&
        std::filesystem::file_size(filename, error) != size) {
        ruzade_log().warn("Failed to save database.");
        return RESULT_IO_ERROR;
    }
    return RESULT_SUCCESS;
}

unsigned long RuzAdeDatabase::save_to(const char* filename) {
    return save_group(filename, 0);
}

unsigned long RuzAdeDatabase::save_to(std::ostream& stream) {
    WriterPtr writer(VIZI_ruzade_writer_from_ostream(stream));
    if (!writer)
        return RESULT_IO_ERROR;
    return save_group_with_writer(writer.get(), 0);
}

unsigned long RuzAdeDatabase::save() {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (_impl->_registry_name.empty())
        return RESULT_INVALID_ARGUMENT;
    const std::string name = _impl->_registry_name.get();
    return save_group(name.c_str(), 0);
}

} // namespace Vudaviz
