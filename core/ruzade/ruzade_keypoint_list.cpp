#include <crvobjrec/ruzade_internals.h>
#include <crvobjrec/ruzade_keypoint_list.h>

#include "engine_records.h"
#include "flag_table.h"
#include "ruzade_keypoint_list_impl.h"
#include "ruzade_log.h"

#include <crvbase/units.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Vudaviz {

namespace {

const StateName kKeypointListStateNames[] = {
    {KEYPOINT_LIST_INIT, "INIT_STATE"},
    {KEYPOINT_LIST_UPLOADING_IMAGE, "UPLOADING_STATE-IMAGE"},
    {KEYPOINT_LIST_UPLOADING, "UPLOADING_STATE"},
    {KEYPOINT_LIST_EXTRACTING, "EXTRACTING_STATE"},
    {KEYPOINT_LIST_DOWNLOADING, "DOWNLOADING_STATE"},
    {KEYPOINT_LIST_READY, "READY_STATE"},
    {KEYPOINT_LIST_ERROR, "ERROR_STATE"},
};

const StateTransition kKeypointListTransitions[] = {
    {KEYPOINT_LIST_INIT,
     {KEYPOINT_LIST_UPLOADING_IMAGE, KEYPOINT_LIST_EXTRACTING, KEYPOINT_LIST_READY},
     3},
    {KEYPOINT_LIST_UPLOADING_IMAGE, {KEYPOINT_LIST_EXTRACTING}, 1},
    {KEYPOINT_LIST_UPLOADING, {KEYPOINT_LIST_READY}, 1},
    {KEYPOINT_LIST_EXTRACTING, {KEYPOINT_LIST_DOWNLOADING}, 1},
    {KEYPOINT_LIST_DOWNLOADING, {KEYPOINT_LIST_READY}, 1},
    {KEYPOINT_LIST_READY, {KEYPOINT_LIST_UPLOADING}, 1},
};

// Polygon corners as the engine takes them (consecutive (x, y) pairs of doubles), for a list
// that holds keypoints to look at.
unsigned long polygon_corners(const RuzAdeKeypointListImpl* impl,
                              const std::vector<Vector2>& polygon, std::vector<double>* corners) {
    if (impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (impl->engine_list() == nullptr)
        return RESULT_PRECONDITION_ERROR;
    try {
        corners->reserve(polygon.size() * 2);
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
    for (const Vector2& p : polygon) {
        corners->push_back(p[0]);
        corners->push_back(p[1]);
    }
    return RESULT_SUCCESS;
}

const char* const kKeypointPrefixes[] = {
    "index-for-keypoint:", "x-for-keypoint:", "y-for-keypoint:", "pointer-for-keypoint:"};

} // namespace

const StateMachine& keypoint_list_state_machine() {
    static const StateMachine machine{"RuzAdeKeypointListImpl",
                                      kKeypointListStateNames,
                                      std::size(kKeypointListStateNames),
                                      kKeypointListTransitions,
                                      std::size(kKeypointListTransitions),
                                      KEYPOINT_LIST_INIT,
                                      KEYPOINT_LIST_READY,
                                      KEYPOINT_LIST_ERROR,
                                      false,
                                      nullptr};
    return machine;
}

// ---- Implementation ---------------------------------------------------------------------------

RuzAdeKeypointListImpl::RuzAdeKeypointListImpl(RuzAdeKeypointList* owner)
    : RuzAdeStatefulObject(keypoint_list_state_machine(), KEYPOINT_LIST_INIT), _owner(owner),
      _find_options(front_find_options_defaults()) {
    _find_options.max_dip = 0.85;
}

RuzAdeKeypointListImpl::~RuzAdeKeypointListImpl() {
    if (_engine_list != nullptr)
        VIZI_ruzade_keypoint_list_unref(_engine_list);
}

void RuzAdeKeypointListImpl::set_engine_list(_VIZI_RuzadeKeypointList* engine_list) {
    StatefulLock hold(*this);
    VIZI_ruzade_keypoint_list_ref(engine_list);
    if (_engine_list != nullptr)
        VIZI_ruzade_keypoint_list_unref(_engine_list);
    _engine_list = engine_list;
    store_state(KEYPOINT_LIST_READY);
    switch (engine_list_fields(engine_list).type) {
    case 2:
        _find_options.x_index_size = 3;
        _find_options.y_index_size = 3;
        _find_options.ori_index_size = 4;
        break;
    case 1:
        _find_options.x_index_size = 4;
        _find_options.y_index_size = 4;
        _find_options.ori_index_size = 8;
        break;
    default:
        break;
    }
    notify_traps("keypoint_list_set_c");
}

// ---- State ------------------------------------------------------------------------------------

const char* const RuzAdeKeypointList::INTERFACE_ID = "RuzAdeKeypointList";

unsigned long RuzAdeKeypointList::obtain_interface(unsigned long, const char* id, void** out) {
    return obtain_own_interface(this, INTERFACE_ID, id, out);
}

const char* RuzAdeKeypointList::get_state_name() const {
    return state_name_of(_impl);
}

bool RuzAdeKeypointList::get_results_ready() const {
    return results_ready_of(_impl);
}

bool RuzAdeKeypointList::wait_until_ready() const {
    return wait_until_ready_of(_impl);
}

// ---- Extraction -------------------------------------------------------------------------------

namespace {

template <class Sample, class Find>
unsigned long extract_samples(RuzAdeKeypointListImpl* impl, const Sample* pixels, unsigned width,
                              unsigned height, unsigned stride, Find find) {
    if (width > stride || pixels == nullptr || stride > UINT32_MAX / sizeof(Sample))
        return RESULT_PRECONDITION_ERROR;
    if (impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (impl->engine_list() != nullptr)
        return RESULT_FAILURE;
    // The engine counts a row's stride in bytes.
    _VIZI_RuzadeKeypointList* found =
        find(width, height, pixels, stride * static_cast<unsigned>(sizeof(Sample)),
             &impl->_find_options);
    if (found == nullptr) {
        ruzade_log().warn("local keypoint extraction failed");
        impl->set_state("extract", KEYPOINT_LIST_ERROR);
        return RESULT_FAILURE;
    }
    {
        StatefulLock hold(*impl);
        impl->_engine_list = found;
    }
    impl->set_state("extract", KEYPOINT_LIST_READY);
    return RESULT_SUCCESS;
}

} // namespace

unsigned long RuzAdeKeypointList::extract(const unsigned char* pixels, unsigned width,
                                          unsigned height, unsigned stride) {
    return extract_samples(_impl, pixels, width, height, stride, VIZI_ruzade_keypoint_list_find_b8);
}

unsigned long RuzAdeKeypointList::extract(const short* pixels, unsigned width, unsigned height,
                                          unsigned stride) {
    return extract_samples(_impl, reinterpret_cast<const uint16_t*>(pixels), width, height, stride,
                           VIZI_ruzade_keypoint_list_find_b15);
}

unsigned long RuzAdeKeypointList::hash(const Image* image, bool keep_image) {
    return extract(image, keep_image);
}

unsigned long RuzAdeKeypointList::hash(const unsigned char* pixels, unsigned width, unsigned height,
                                       unsigned stride) {
    return extract(pixels, width, height, stride);
}

// ---- Metadata ---------------------------------------------------------------------------------

unsigned long RuzAdeKeypointList::set_timestamp(double timestamp) {
    if (timestamp < 0.0)
        return RESULT_PRECONDITION_ERROR;
    _timestamp = timestamp;
    return RESULT_SUCCESS;
}

double RuzAdeKeypointList::get_timestamp() const {
    return _timestamp;
}

unsigned long RuzAdeKeypointList::set_distance(float distance) {
    LoggingCategoryPostfixed(&ruzade_log()).trace(">> set_distance (%f).", distance);
    if (!(distance >= 0.0f))
        return RESULT_PRECONDITION_ERROR;
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    _impl->_distance = distance;
    return RESULT_SUCCESS;
}

unsigned long RuzAdeKeypointList::set_distance_units(const std::string& units) {
    LoggingCategoryPostfixed(&ruzade_log()).trace(">> set_distance_units (%s).", units.c_str());
    if (!Units::are_valid_units(UNIT_TYPE_DISTANCE, units))
        return RESULT_PRECONDITION_ERROR;
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    _impl->_distance_units = units;
    return RESULT_SUCCESS;
}

unsigned long RuzAdeKeypointList::set_distance(float distance, const std::string& units) {
    LoggingCategoryPostfixed(&ruzade_log())
        .trace(">> set_distance (%f, %s).", distance, units.c_str());
    if (!Units::are_valid_units(UNIT_TYPE_DISTANCE, units))
        return RESULT_PRECONDITION_ERROR;
    if (!(distance >= 0.0f))
        return RESULT_PRECONDITION_ERROR;
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    _impl->_distance = distance;
    _impl->_distance_units = units;
    return RESULT_SUCCESS;
}

float RuzAdeKeypointList::get_distance() const {
    return _impl != nullptr ? _impl->_distance : 0.0f;
}

const char* RuzAdeKeypointList::get_distance_units() const {
    return _impl != nullptr ? _impl->_distance_units.c_str() : nullptr;
}

unsigned long RuzAdeKeypointList::get_distance(float* distance, std::string* units) const {
    if (distance == nullptr || units == nullptr)
        return RESULT_PRECONDITION_ERROR;
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    *distance = _impl->_distance;
    *units = _impl->_distance_units;
    return RESULT_SUCCESS;
}

unsigned RuzAdeKeypointList::get_image_width() const {
    if (_impl == nullptr || _impl->engine_list() == nullptr)
        return 0;
    return engine_list_fields(_impl->engine_list()).width;
}

unsigned RuzAdeKeypointList::get_image_height() const {
    if (_impl == nullptr || _impl->engine_list() == nullptr)
        return 0;
    return engine_list_fields(_impl->engine_list()).height;
}

// ---- Keypoints --------------------------------------------------------------------------------

unsigned RuzAdeKeypointList::get_num_features() const {
    if (!wait_until_ready() || _impl->engine_list() == nullptr)
        return 0;
    return engine_list_fields(_impl->engine_list()).count;
}

unsigned RuzAdeKeypointList::get_hash_size() const {
    return get_num_features();
}

unsigned long RuzAdeKeypointList::get_feature_points(std::vector<FeaturePoint>* out) const {
    if (out == nullptr)
        return RESULT_PRECONDITION_ERROR;
    if (!wait_until_ready())
        return RESULT_FAILURE;
    out->clear();
    const _VIZI_RuzadeKeypointList* list = _impl->engine_list();
    if (list == nullptr)
        return RESULT_NOT_FOUND;
    try {
        out->reserve(engine_list_fields(list).count);
        for_each_engine_keypoint(
            list, [out](const _VIZI_RuzadeKeypoint*, const _VIZI_RuzadeKeypointFields& k) {
                out->push_back(FeaturePoint{k.x, k.y});
                return true;
            });
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
    return RESULT_SUCCESS;
}

unsigned long RuzAdeKeypointList::select_features(std::vector<Vector2>& polygon,
                                                  RuzAdeKeypointList* out) const {
    if (out == nullptr)
        return RESULT_PRECONDITION_ERROR;
    std::vector<double> corners;
    if (const unsigned long ready = polygon_corners(_impl, polygon, &corners);
        ready != RESULT_SUCCESS)
        return ready;
    _VIZI_RuzadeKeypointList* inside = VIZI_ruzade_keypoint_list_select_polygon(
        _impl->engine_list(), static_cast<uint32_t>(polygon.size()), corners.data());
    if (inside == nullptr)
        return RESULT_OUT_OF_MEMORY;
    const unsigned long result = RuzAdeInternals::keypoint_list_set_c(out, inside);
    VIZI_ruzade_keypoint_list_unref(inside);
    return result;
}

unsigned long RuzAdeKeypointList::remove_features(std::vector<Vector2>& polygon) {
    std::vector<double> corners;
    if (const unsigned long ready = polygon_corners(_impl, polygon, &corners);
        ready != RESULT_SUCCESS)
        return ready;
    const int32_t removed = static_cast<int32_t>(VIZI_ruzade_keypoint_list_delete_in_polygon(
        _impl->engine_list(), static_cast<uint32_t>(polygon.size()), corners.data()));
    if (removed < 0) {
        ruzade_log().warn("Failed to remove features within the polygon.");
        return RESULT_FAILURE;
    }
    return RESULT_SUCCESS;
}

// ---- Serialised form --------------------------------------------------------------------------

unsigned long RuzAdeKeypointList::save_to(void** data, unsigned* size) const {
    if (data == nullptr || size == nullptr || !get_results_ready())
        return RESULT_PRECONDITION_ERROR;
    if (_impl->engine_list() == nullptr)
        return RESULT_PRECONDITION_ERROR;
    _VIZI_Ruzade3_1KeypointListInfo* info =
        VIZI_ruzade_3_1_keypoint_list_info_from_keypoint_list(_impl->engine_list());
    if (info == nullptr)
        return RESULT_OUT_OF_MEMORY;
    _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_for_memory(data, size);
    if (writer == nullptr) {
        VIZI_ruzade_3_1_keypoint_list_info_free(info);
        ruzade_log().warn("Failed to create writer for memory");
        return RESULT_IO_ERROR;
    }
    const int written = VIZI_ruzade_3_1_serialize_kp_list(writer, info);
    VIZI_ruzade_3_1_keypoint_list_info_free(info);
    VIZI_ruzade_writer_destroy(writer);
    if (!written) {
        // A half-written block is of no use to the caller.
        std::free(*data);
        *data = nullptr;
        *size = 0;
        ruzade_log().warn("Failed to serialize keypoint list.");
        return RESULT_IO_ERROR;
    }
    return RESULT_SUCCESS;
}

void RuzAdeKeypointList::release_saved_block(void* data) {
    std::free(data);
}

unsigned long RuzAdeKeypointList::load_from(void* data, unsigned size) {
    if (data == nullptr || size == 0)
        return RESULT_PRECONDITION_ERROR;
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (_impl->engine_list() != nullptr)
        return RESULT_FAILURE;
    _VIZI_RuzadeReader* reader = VIZI_ruzade_reader_from_memory(data, size, nullptr, nullptr);
    if (reader == nullptr) {
        ruzade_log().warn("Failed to create reader for memory");
        return RESULT_IO_ERROR;
    }
    _VIZI_Ruzade3_1KeypointListInfo* info = VIZI_ruzade_3_1_deserialize_kp_list(reader, 1);
    VIZI_ruzade_reader_destroy(reader);
    if (info == nullptr) {
        ruzade_log().warn("Failed to deserialize keypoint list.");
        return RESULT_IO_ERROR;
    }
    _VIZI_Ruzade3_1KeypointListInfoFields fields;
    std::memcpy(&fields, info, sizeof fields);
    const unsigned long result = RuzAdeInternals::keypoint_list_set_c(this, fields.list);
    VIZI_ruzade_3_1_keypoint_list_info_free(info);
    return result;
}

// ---- Flags ------------------------------------------------------------------------------------

unsigned long RuzAdeKeypointList::set_flag(const char* name, ...) {
    va_list args;
    va_start(args, name);
    const unsigned long answer = set_flag_frame(
        "RuzAdeKeypointList", _impl != nullptr, name, RESULT_INVALID_ARGUMENT,
        [&](unsigned long& result) {
            if (keypoint_list_flag_table().set(&_impl->_find_options, name, args))
                return true;
            if (std::strcmp(name, "feature-type") == 0 || std::strcmp(name, "keypoint-type") == 0) {
                const char* type = va_arg(args, const char*);
                _VIZI_RuzadeFindKeyOptions& o = _impl->_find_options;
                if (type != nullptr && std::strcmp(type, "small") == 0) {
                    o.x_index_size = 3;
                    o.y_index_size = 3;
                    o.ori_index_size = 4;
                } else if (type != nullptr && std::strcmp(type, "default") == 0) {
                    o.x_index_size = 4;
                    o.y_index_size = 4;
                    o.ori_index_size = 8;
                } else {
                    ruzade_log().warn("Unknown feature type specified (%s)",
                                      type != nullptr ? type : "(null)");
                    result = RESULT_INVALID_ARGUMENT;
                }
            } else if (std::strcmp(name, "vizi-objrec-keypoint-list") == 0) {
                _VIZI_RuzadeKeypointList* list = va_arg(args, _VIZI_RuzadeKeypointList*);
                result = list != nullptr ? RuzAdeInternals::keypoint_list_set_c(this, list)
                                         : RESULT_INVALID_ARGUMENT;
            } else if (std::strcmp(name, "dump-mem-usage") == 0) {
            } else {
                return false;
            }
            return true;
        });
    va_end(args);
    return answer;
}

unsigned long RuzAdeKeypointList::get_flag(const char* name, void* value) const {
    if (const unsigned long checked = get_flag_precondition(_impl != nullptr, name);
        checked != RESULT_SUCCESS)
        return checked;
    if (keypoint_list_flag_table().get(&_impl->_find_options, name, value))
        return RESULT_SUCCESS;
    for (size_t kind = 0; kind < std::size(kKeypointPrefixes); ++kind) {
        const size_t length = std::strlen(kKeypointPrefixes[kind]);
        if (std::strncmp(name, kKeypointPrefixes[kind], length) != 0)
            continue;
        const _VIZI_RuzadeKeypointList* list = _impl->engine_list();
        if (list == nullptr)
            return RESULT_NOT_FOUND;
        const long wanted = std::strtol(name + length, nullptr, 10);
        const uint32_t index = wanted > 0 ? static_cast<uint32_t>(wanted) : 0;
        if (wanted > 0 && static_cast<unsigned long>(wanted) >= engine_list_fields(list).count)
            return RESULT_NOT_FOUND;
        unsigned long result = RESULT_NOT_FOUND;
        uint32_t at = 0;
        for_each_engine_keypoint(
            list, [&](const _VIZI_RuzadeKeypoint* handle, const _VIZI_RuzadeKeypointFields& k) {
                if (at++ != index)
                    return true;
                result = RESULT_SUCCESS;
                switch (kind) {
                case 0:
                    if (k.user1 == k.user2)
                        *static_cast<uint32_t*>(value) = static_cast<uint32_t>(k.user1);
                    else
                        result = RESULT_NOT_FOUND;
                    break;
                case 1:
                    *static_cast<float*>(value) = k.x;
                    break;
                case 2:
                    *static_cast<float*>(value) = k.y;
                    break;
                default:
                    *static_cast<const void**>(value) = handle;
                    break;
                }
                return false;
            });
        return result;
    }
    return unknown_flag("RuzAdeKeypointList", "get_flag", name, RESULT_INVALID_ARGUMENT);
}

// ---- Engine handles ---------------------------------------------------------------------------

unsigned long RuzAdeInternals::keypoint_list_set_c(RuzAdeKeypointList* list,
                                                   _VIZI_RuzadeKeypointList* engine_list) {
    if (list == nullptr || engine_list == nullptr)
        return RESULT_INVALID_ARGUMENT;
    if (list->_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    list->_impl->set_engine_list(engine_list);
    return RESULT_SUCCESS;
}

_VIZI_RuzadeKeypointList* RuzAdeInternals::keypoint_list_get_c(RuzAdeKeypointList* list) {
    _VIZI_RuzadeKeypointList* engine_list = keypoint_list_peek_c(list);
    if (engine_list != nullptr)
        VIZI_ruzade_keypoint_list_ref(engine_list);
    return engine_list;
}

_VIZI_RuzadeKeypointList* RuzAdeInternals::keypoint_list_peek_c(RuzAdeKeypointList* list) {
    if (list == nullptr || !list->wait_until_ready())
        return nullptr;
    return list->_impl->engine_list();
}

} // namespace Vudaviz
