#pragma once

#include <ruzade/ruzade.h>

#include <iosfwd>

// Engine readers and writers over standard streams; the stream must outlive the object, which
// the engine's destroy call frees (the stream stays open).
CRVOBJREC_API _VIZI_RuzadeWriter* VIZI_ruzade_writer_from_ostream(std::ostream& stream);
// Null when the object cannot be allocated.
CRVOBJREC_API _VIZI_RuzadeReader* VIZI_ruzade_reader_from_istream(std::istream& stream);
