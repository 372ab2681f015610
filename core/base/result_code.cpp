#include <crvbase/result_code.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace Vudaviz {
namespace {

struct ResultCodeRow {
    int32_t code;
    const char* name;
    const char* sentence;
};

const ResultCodeRow kRows[] = {
    {0, "RESULT_SUCCESS", "Successful result."},
    {1, "RESULT_FAILURE", "Generic, unspecified failure. Avoid using."},
    {2, "RESULT_INTERNAL_ERROR", "An internal, implementation error."},
    {3, "RESULT_PRECONDITION_ERROR", "A precondition failed."},
    {4, "RESULT_INVALID_ARGUMENT", "Invalid argument to a method."},
    {5, "RESULT_INVALID_STATE", "The state requirements of an object method were violated."},
    {6, "RESULT_OUT_OF_MEMORY", "Out of memory."},
    {7, "RESULT_SYSTEM_ERROR", "System error."},
    {8, "RESULT_UNKNOWN_ERROR", "Unknown error, generally an unexpected exception was detected."},
    {9, "RESULT_NOT_IMPLEMENTED", "This message is not implemented. Please try again later."},
    {10, "RESULT_NOT_FOUND", "The requested item or information was not found."},
    {11, "RESULT_ALREADY_EXISTS", "The item to be stored already exists."},
    {12, "RESULT_NOT_EMPTY", "The container is not empty."},
    {13, "RESULT_OUT_OF_BOUND", "An index or value is out of the accepted bounds."},
    {14, "RESULT_INVALID_CONFIGURATION", "Error in configuration files."},
    {15, "RESULT_NOT_ACTIVE", "The object is not active."},
    {16, "RESULT_BUFFER_TOO_SMALL", "Required buffer size is too small."},
    {17, "RESULT_IO_ERROR", "Local input/output error."},
    {18, "RESULT_INSUFFICIENT_ACCESS", "Insufficient access to perform the requested operation."},
    {19, "RESULT_BUSY", "An object needed for the operation was busy with another operation."},
    {20, "RESULT_ACQUISITION_ERROR", "Some abstract resource could not be acquired."},
    {21, "RESULT_NETWORK_ERROR", "Generic network error."},
    {22, "RESULT_CORBA_ERROR", "Generic CORBA error."},
    {23, "RESULT_CRC_FAILURE", "Data set failed CRC check."},
    {24, "RESULT_INVALID_TYPE", "Data is of invalid type."},
    {25, "RESULT_TIMEOUT", "The function is timed out."},
    {26, "RESULT_FILE_NOT_OPEN", "An error when trying to use a file which is not open yet."},
    {27, "RESULT_UNSUPPORTED_FORMAT", "Format not supported"},
};

const ResultCodeRow kUnknown = {-1, "UNKNOWN_RESULT_CODE???",
                                "Unknown result code; internal error???"};

// The table is constant and already in code order, so lookups need no lock.
const ResultCodeRow& find_row(ResultCode code) {
    const int32_t key = static_cast<int32_t>(static_cast<uint32_t>(code));
    auto it = std::lower_bound(std::begin(kRows), std::end(kRows), key,
                               [](const ResultCodeRow& row, int32_t k) { return row.code < k; });
    if (it == std::end(kRows) || it->code != key)
        return kUnknown;
    return *it;
}

} // namespace

const char* result_code_get_name(ResultCode code) {
    return find_row(code).name;
}
const char* result_code_get_str(ResultCode code) {
    return find_row(code).sentence;
}

} // namespace Vudaviz
