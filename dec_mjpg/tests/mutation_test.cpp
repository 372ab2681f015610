// Damaged frames: seeded mutations of valid buffers go through the FOURCC entry point with the
// options taken from the mutated bytes; nothing outside the picture's rows may change. Under
// AddressSanitizer any read or write out of bounds fails the test as well.
#include <gtest/gtest.h>

#include <random>

#include "../fuzz/decode_input.h"
#include "frames.h"

namespace framedec_test {
namespace {

Bytes seed_input(uint8_t fourcc_index, uint8_t options, Bytes frame) {
    Bytes b = {fourcc_index, options, 95, 59, 0, 0};
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
}

std::vector<Bytes> seeds() {
    const Rgb picture = page_picture("retina.jpg", 96, 60);
    EncodeOptions restart;
    restart.restart_mcus = 3;
    EncodeOptions own;
    own.optimize = true;
    std::vector<Bytes> s;
    s.push_back(seed_input(0, 0x00, encode_frame(picture)));
    s.push_back(seed_input(5, 0x40, encode_frame(picture, restart)));
    s.push_back(seed_input(9, 0x00, encode_frame(picture, own)));
    // Two fields with AVI1 tags, and an alpha trailer behind.
    Bytes fields =
        with_segment_after_soi(encode_frame(field_of(picture, 0)), 0xE0, avi1_segment_body(2));
    const Bytes odd = with_segment_after_soi(encode_frame(field_of(picture, 1), restart), 0xE0,
                                             avi1_segment_body(2));
    fields.insert(fields.end(), odd.begin(), odd.end());
    fields.insert(fields.end(), {0xFF, 0xE1, 0x00, 0x08, 'A', 'L', 'P', 'H', 0x01, 0x00, 0x3C, 0xFF,
                                 0x12, 0xE0, 0x00});
    s.push_back(seed_input(9, 0x24, fields));
    s.push_back(seed_input(3, 0x01, fields));
    return s;
}

// Offsets of the segments of a kind in the frame part of an input.
std::vector<size_t> offsets_of(const Bytes& input, uint8_t code) {
    std::vector<size_t> at;
    for (size_t p = framedec_fuzz::kPrefix; p + 1 < input.size(); ++p)
        if (input[p] == 0xFF && input[p + 1] == code)
            at.push_back(p);
    return at;
}

Bytes mutate(const Bytes& seed, std::mt19937& random) {
    Bytes b = seed;
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (random() % 9) {
        case 0: // truncate
            b.resize(framedec_fuzz::kPrefix + pick(b.size() - framedec_fuzz::kPrefix));
            break;
        case 1: { // random bytes anywhere
            for (int i = 0; i < 4; ++i)
                b[pick(b.size())] = static_cast<uint8_t>(random());
            break;
        }
        case 2: { // lying frame sizes and component counts
            for (size_t at : offsets_of(b, 0xC0))
                if (at + 12 < b.size())
                    b[at + 5 + pick(8)] = static_cast<uint8_t>(random());
            break;
        }
        case 3:
        case 4: { // bogus table, restart or scan segments: lengths and contents
            const uint8_t codes[] = {0xC4, 0xDB, 0xDD, 0xDA};
            for (size_t at : offsets_of(b, codes[random() % 4]))
                if (at + 4 < b.size())
                    b[at + 2 + pick(std::min<size_t>(40, b.size() - at - 2))] =
                        static_cast<uint8_t>(random());
            break;
        }
        case 5: { // a marker inside the entropy data
            const uint8_t markers[] = {0xD9, 0xD8, 0xC4, 0xD0, 0xD3, 0xD7, 0xDA, 0xFF};
            const size_t at = framedec_fuzz::kPrefix + pick(b.size() - framedec_fuzz::kPrefix);
            b.insert(b.begin() + static_cast<long>(std::min(at, b.size())),
                     {0xFF, markers[random() % 8]});
            break;
        }
        case 6: // the options: FOURCC, flags, size, state, signs
            b[pick(framedec_fuzz::kPrefix)] = static_cast<uint8_t>(random());
            break;
        case 7: { // an alpha trailer with random bits
            b.insert(b.end(), {0xFF, 0xE1, 0x00, 0x08, 'A', 'L', 'P', 'H', 0x01, 0x00});
            for (int i = 0; i < 24; ++i)
                b.push_back(static_cast<uint8_t>(random()));
            break;
        }
        default: { // a run of bytes copied from elsewhere
            const Bytes before = b;
            const size_t span = b.size() - framedec_fuzz::kPrefix;
            const size_t from = framedec_fuzz::kPrefix + pick(span);
            const size_t to = framedec_fuzz::kPrefix + pick(span);
            const size_t n = std::min({size_t{32}, b.size() - from, b.size() - to});
            std::copy_n(before.begin() + static_cast<long>(from), n,
                        b.begin() + static_cast<long>(to));
            break;
        }
        }
        if (b.size() <= framedec_fuzz::kPrefix)
            break;
    }
    return b;
}

TEST(FramedecMutation, DamagedFramesStayInsideThePicture) {
    const std::vector<Bytes> inputs = seeds();
    for (const Bytes& seed : inputs)
        ASSERT_TRUE(framedec_fuzz::decode_input(seed.data(), seed.size()));
    std::mt19937 random(20260412);
    for (int n = 0; n < 8000; ++n) {
        const Bytes& seed = inputs[static_cast<size_t>(n) % inputs.size()];
        const Bytes damaged = mutate(seed, random);
        ASSERT_TRUE(framedec_fuzz::decode_input(damaged.data(), damaged.size()))
            << "mutation " << n;
    }
}

} // namespace
} // namespace framedec_test
