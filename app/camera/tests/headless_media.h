// Included by every camera test that opens a media graph: the simulated devices and a sound sink
// that plays nothing, chosen before any test starts.
#pragma once

#include <cstdlib>

namespace test_support {

static const bool kHeadlessMedia = [] {
    setenv("QK318_MEDIA_DEVICES", "simulated", 1);
    setenv("QK318_AUDIO_SINK", "fakesink", 1);
    return true;
}();

} // namespace test_support
