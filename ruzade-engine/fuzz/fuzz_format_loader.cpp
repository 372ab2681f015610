// Fuzz target for the loaders of untrusted files: database format 3.1 and model sets 3.0.
// Built only with clang (libFuzzer); the tests run a bounded mutation loop on every compiler.
// Run with -close_fd_mask=2 to silence the warnings of refused model sets.
#include <cstddef>
#include <cstdint>

#include "format_3_0.h"
#include "format_3_1.h"
#include "ruzade/ruzade.h"

namespace {

_VIZI_RuzadeReader* reader_over(const uint8_t* data, size_t size) {
    return VIZI_ruzade_reader_from_memory(data, static_cast<uint32_t>(size), nullptr, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;

    _VIZI_RuzadeReader* reader = reader_over(data, size);
    _VIZI_Ruzade3_1DatabaseInfo* info = VIZI_ruzade_3_1_deserialize_database(reader, 1);
    VIZI_ruzade_reader_destroy(reader);
    if (info != nullptr) {
        _VIZI_RuzadeDatabase* db = ruzade_3_1::database_from_info(info, nullptr, nullptr);
        if (db != nullptr)
            VIZI_ruzade_database_destroy(db);
        VIZI_ruzade_3_1_database_info_free(info);
    }

    reader = reader_over(data, size);
    VIZI_ruzade_3_1_keypoint_list_info_free(VIZI_ruzade_3_1_deserialize_kp_list(reader, 1));
    VIZI_ruzade_reader_destroy(reader);

    reader = reader_over(data, size);
    VIZI_ruzade_compatibility__load_modelset_3_0(reader, 1, nullptr, nullptr);
    VIZI_ruzade_reader_destroy(reader);
    return 0;
}
