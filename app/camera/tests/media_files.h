// Sound files for playback tests, and what an independent tool reads of a recording.
#pragma once

#include "run_output.h"

#include <cstdlib>
#include <string>

namespace test_support {

// A quiet tone of `seconds` made by ffmpeg, as a user's own sound file would be.
inline bool MakeSoundFile(const std::string& path, double seconds) {
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=8000' -t " +
        std::to_string(seconds) + " -ac 1 '" + path + "' 2>&1";
    return RunOutput(command).empty();
}

// ffprobe's view of a file: "key=value" lines of its format and streams.
inline std::string Probe(const std::string& path) {
    return RunOutput("ffprobe -v error -show_entries "
                     "format=format_name,duration,start_time:stream=codec_name,width,height,"
                     "start_time -of default=nw=1 '" +
                     path + "' 2>/dev/null");
}

// The value of `key` in ffprobe's output ("" when absent); the first one, or the n-th.
inline std::string ProbeValue(const std::string& probe, const std::string& key, int n = 1) {
    size_t at = 0;
    const std::string needle = key + "=";
    while (true) {
        at = probe.find(needle, at);
        if (at == std::string::npos)
            return "";
        if (at == 0 || probe[at - 1] == '\n') {
            if (--n == 0)
                break;
        }
        at += needle.size();
    }
    const size_t start = at + needle.size();
    return probe.substr(start, probe.find('\n', start) - start);
}

} // namespace test_support
