#pragma once

#include <cstdint>

namespace Vudaviz {

// Every operation of the core libraries returns one of these as an unsigned long; 0 is success.
enum ResultCode : unsigned long {
    RESULT_SUCCESS = 0,
    RESULT_FAILURE = 1,
    RESULT_INTERNAL_ERROR = 2,
    RESULT_PRECONDITION_ERROR = 3,
    RESULT_INVALID_ARGUMENT = 4,
    RESULT_INVALID_STATE = 5,
    RESULT_OUT_OF_MEMORY = 6,
    RESULT_SYSTEM_ERROR = 7,
    RESULT_UNKNOWN_ERROR = 8,
    RESULT_NOT_IMPLEMENTED = 9,
    RESULT_NOT_FOUND = 10,
    RESULT_ALREADY_EXISTS = 11,
    RESULT_NOT_EMPTY = 12,
    RESULT_OUT_OF_BOUND = 13,
    RESULT_INVALID_CONFIGURATION = 14,
    RESULT_NOT_ACTIVE = 15,
    RESULT_BUFFER_TOO_SMALL = 16,
    RESULT_IO_ERROR = 17,
    RESULT_INSUFFICIENT_ACCESS = 18,
    RESULT_BUSY = 19,
    RESULT_ACQUISITION_ERROR = 20,
    RESULT_NETWORK_ERROR = 21,
    RESULT_CORBA_ERROR = 22,
    RESULT_CRC_FAILURE = 23,
    RESULT_INVALID_TYPE = 24,
    RESULT_TIMEOUT = 25,
    RESULT_FILE_NOT_OPEN = 26,
    RESULT_UNSUPPORTED_FORMAT = 27,
};

// The name and the sentence of a code; a code outside the table gets the "unknown" texts.
// The texts live as long as the library.
CRVBASE_API const char* result_code_get_name(ResultCode code);
CRVBASE_API const char* result_code_get_str(ResultCode code);

} // namespace Vudaviz
