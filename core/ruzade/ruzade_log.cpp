#include "ruzade_log.h"

namespace Vudaviz {

LoggingCategory& ruzade_log() {
    static std::atomic<LoggingCategory*> cache{nullptr};
    return vizi_log_category(cache, "Vudaviz.Core.RuzAde.RuzAde");
}

LoggingCategory& posit_coplanar_log() {
    static std::atomic<LoggingCategory*> cache{nullptr};
    return vizi_log_category(cache, "Vudaviz.Core.RuzAde.PositCoplanar");
}

} // namespace Vudaviz
