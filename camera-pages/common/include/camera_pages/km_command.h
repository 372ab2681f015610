// A request to the camera's control object, as both modules' pages write it.
#pragma once

#include <platform/km_control.h>

#include <cstdint>

// Writes every field of the request but its payload: a field left from an earlier command would
// change what the camera does with this one.
inline void PrepareKMCommand(KMControlCommand& record, uint32_t operation, uint32_t property,
                             int32_t value, int32_t param) {
    record.Operation = operation;
    record.PropertyId = property;
    record.Value = value;
    record.Param = param;
    record.Status = 0;
}
