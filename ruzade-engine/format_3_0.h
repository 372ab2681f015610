// Model sets of format 3.0: the record handed to the loader's callback and the keyed stream
// that scrambles a model set's body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruzade/ruzade.h"

extern "C" {

struct _VIZI_Ruzade3_0Model {
    _VIZI_RuzadeKeypointList* list; // the loader's reference, released after the callback
    char* name;                     // zero-terminated
    float value;                    // 1.0 in version 3
    char* text;                     // second text of version 4, or null
    uint32_t model_id;
    uint32_t reserved; // always 0
    uint32_t width;
    uint32_t height;
};

} // extern "C"

namespace ruzade_3_0 {

// The keyed byte stream of a model set's body.
class ScrambleStream {
public:
    // Keys the stream with a key word, completed by the program's fixed key constant.
    void set_key_word(uint32_t key_word);
    // Keys the stream with arbitrary bytes (at most 256).
    void set_key(const uint8_t* key, size_t length);
    uint8_t unscramble(uint8_t c);
    uint8_t scramble(uint8_t p);

private:
    void step();
    void load_words(const uint8_t* bytes, size_t length);
    // The stream byte that scrambling `p` uses, with the stream's usual updates.
    uint8_t stream_byte(uint8_t p);

    uint32_t words_[128] = {};
    uint32_t count_ = 0; // m
    uint32_t accumulator_ = 0;
};

} // namespace ruzade_3_0
