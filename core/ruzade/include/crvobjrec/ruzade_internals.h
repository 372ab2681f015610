#pragma once

#include <ruzade/ruzade.h>

namespace Vudaviz {

class RuzAdeKeypointList;
class RuzAdeDatabase;
class RuzAdeQuery;

// The engine objects behind the front's public objects, for other front code. Each reader
// answers null unless the object's wait_until_ready answers true.
struct CRVOBJREC_API RuzAdeInternals {
    RuzAdeInternals() = default;
    RuzAdeInternals(const RuzAdeInternals&) = default;
    RuzAdeInternals& operator=(const RuzAdeInternals&) { return *this; }

    // Installs an engine list (taking one engine reference) and makes the list READY.
    static unsigned long keypoint_list_set_c(RuzAdeKeypointList* list,
                                             _VIZI_RuzadeKeypointList* engine_list);
    // With one engine reference taken for the caller.
    static _VIZI_RuzadeKeypointList* keypoint_list_get_c(RuzAdeKeypointList* list);
    static _VIZI_RuzadeKeypointList* keypoint_list_peek_c(RuzAdeKeypointList* list);
    static _VIZI_RuzadeDatabase* database_peek_c(RuzAdeDatabase* database);
    static _VIZI_RuzadeMatchList* query_peek_c(RuzAdeQuery* query);
};

} // namespace Vudaviz
