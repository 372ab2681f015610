#include "model_annotations.h"

#include <crvbase/result_code.h>
#include <crvobjrec/ruzade_internals.h>
#include <crvobjrec/ruzade_keypoint_list.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace Vudaviz {

bool annotate_model_keypoint_list(_VIZI_Ruzade3_1KeypointListInfo* info, const std::string& label,
                                  const RuzAdeKeypointList* list) {
    if (info == nullptr)
        return false;
    const bool label_added =
        VIZI_ruzade_3_1_kp_list_info_annotate(
            info, MODEL_LABEL_TAG, static_cast<uint32_t>(label.size()), label.data()) != 0;

    _VIZI_Ruzade3_1DistanceFields distance{};
    const char* units = nullptr;
    if (list != nullptr) {
        distance.distance = list->get_distance();
        units = list->get_distance_units();
    }
    if (units != nullptr) {
        // The field holds eight characters and the terminator; longer names are cut.
        const size_t length = std::min(std::strlen(units), sizeof distance.units - 1);
        std::memcpy(distance.units, units, length);
        distance.units[length] = '\0';
    }
    uint8_t packed[16];
    VIZI_ruzade_3_1_distance_pack(reinterpret_cast<const _VIZI_Ruzade3_1Distance*>(&distance),
                                  packed);
    const bool distance_added =
        VIZI_ruzade_3_1_kp_list_info_annotate(info, MODEL_DISTANCE_TAG, sizeof packed, packed) != 0;
    return label_added && distance_added;
}

RuzAdeKeypointList* keypoint_list_from_model_info(const _VIZI_Ruzade3_1KeypointListInfo* info,
                                                  std::string* label) {
    if (info == nullptr)
        return nullptr;
    _VIZI_Ruzade3_1KeypointListInfoFields fields;
    std::memcpy(&fields, info, sizeof fields);
    if (fields.list == nullptr)
        return nullptr;
    RuzAdeKeypointList* list = new (std::nothrow) RuzAdeKeypointList();
    if (list == nullptr)
        return nullptr;
    if (RuzAdeInternals::keypoint_list_set_c(list, fields.list) != RESULT_SUCCESS) {
        list->remove_ref();
        return nullptr;
    }
    for (uint32_t a = 0; a < fields.num_annotations; ++a) {
        const uint32_t tag = fields.tags[a];
        const uint32_t length = fields.lengths[a];
        const void* bytes = fields.data[a];
        if (tag == MODEL_LABEL_TAG) {
            if (label != nullptr)
                label->assign(static_cast<const char*>(bytes), length);
        } else if (tag == MODEL_DISTANCE_TAG) {
            _VIZI_Ruzade3_1DistanceFields distance{};
            if (!VIZI_ruzade_3_1_distance_unpack(
                    bytes, length, reinterpret_cast<_VIZI_Ruzade3_1Distance*>(&distance))) {
                list->remove_ref();
                return nullptr;
            }
            distance.units[sizeof distance.units - 1] = '\0';
            list->set_distance(static_cast<float>(distance.distance));
            list->set_distance_units(distance.units);
        }
    }
    return list;
}

unsigned long io_status_to_result(int status) {
    switch (status) {
    case 0:
        return RESULT_SUCCESS;
    case 1:
        return RESULT_IO_ERROR;
    case 2:
    case 3:
    case 4:
        return RESULT_FAILURE;
    case 5:
        return RESULT_OUT_OF_MEMORY;
    case 6:
        return RESULT_INVALID_ARGUMENT;
    default:
        return RESULT_INTERNAL_ERROR;
    }
}

} // namespace Vudaviz
