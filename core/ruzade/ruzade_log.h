#pragma once

#include <crvbase/logging.h>

namespace Vudaviz {

// The front's logging categories, looked up once.
LoggingCategory& ruzade_log();         // "Vudaviz.Core.RuzAde.RuzAde"
LoggingCategory& posit_coplanar_log(); // "Vudaviz.Core.RuzAde.PositCoplanar"

} // namespace Vudaviz
