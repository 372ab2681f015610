#pragma once

#include <ruzade/ruzade.h>

#include <string>

namespace Vudaviz {

class RuzAdeKeypointList;

// Annotation tags of a model's keypoint list in a 3.1 database.
constexpr uint32_t MODEL_LABEL_TAG = 0x30300000u;
constexpr uint32_t MODEL_DISTANCE_TAG = 0x30300001u;

// Adds the model's label and the list's distance with units to a 3.1 list description; true
// only when both annotations were added.
bool annotate_model_keypoint_list(_VIZI_Ruzade3_1KeypointListInfo* info, const std::string& label,
                                  const RuzAdeKeypointList* list);

// A new list (one reference, the caller's) holding the description's engine list, with the
// distance and units of its annotations; *label gets the label annotation's text. Null when a
// distance annotation cannot be unpacked or the list cannot be made.
RuzAdeKeypointList* keypoint_list_from_model_info(const _VIZI_Ruzade3_1KeypointListInfo* info,
                                                  std::string* label);

// Result code of an engine input/output status.
unsigned long io_status_to_result(int status);

} // namespace Vudaviz
