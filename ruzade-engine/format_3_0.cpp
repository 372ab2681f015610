// Model sets of format 3.0: read for upgrading old model sets, written only for completeness.
#include "format_3_0.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "database_internal.h"
#include "engine_internal.h"
#include "find_layout.h"
#include "format_3_1.h"
#include "reader_writer.h"

using namespace ruzade_io;

namespace ruzade_3_0 {
namespace {

constexpr uint32_t kMultiplier = 98874230u;
constexpr uint32_t kMaxWords = 128;

// Completes every model set's scrambling key after the file's key word. Model sets scrambled
// with any other constant cannot be read.
constexpr uint8_t kKeyConstant[16] = {0x5a, 0x1c, 0xe3, 0x47, 0x90, 0x2b, 0xd6, 0x71,
                                      0x0f, 0xa8, 0x35, 0xcc, 0x62, 0x9e, 0x14, 0xbb};

uint32_t rotate_left(uint32_t value, uint32_t count) {
    count &= 31u;
    return count == 0 ? value : (value << count) | (value >> (32u - count));
}

} // namespace

void ScrambleStream::step() {
    for (uint32_t i = 0; i < count_; ++i) {
        words_[i] = words_[i] * kMultiplier + 1u;
        const uint32_t t = ((words_[i] >> 16) & 0x7FFFu) + accumulator_;
        accumulator_ = rotate_left(t, accumulator_ & 15u);
    }
}

uint8_t ScrambleStream::stream_byte(uint8_t p) {
    step();
    const auto mask = static_cast<uint8_t>(accumulator_ & 0xFFu);
    accumulator_ += p;
    words_[count_ - 1] += p;
    return mask;
}

uint8_t ScrambleStream::unscramble(uint8_t c) {
    step();
    const auto p = static_cast<uint8_t>(c ^ (accumulator_ & 0xFFu));
    accumulator_ += p;
    words_[count_ - 1] += p;
    return p;
}

uint8_t ScrambleStream::scramble(uint8_t p) {
    return static_cast<uint8_t>(p ^ stream_byte(p));
}

void ScrambleStream::load_words(const uint8_t* bytes, size_t length) {
    count_ = static_cast<uint32_t>(std::min<size_t>((length + 1) / 2, kMaxWords));
    for (uint32_t i = 0; i < count_; ++i) {
        const size_t at = size_t{2} * i;
        words_[i] = uint32_t{bytes[at]} * 256u + (at + 1 < length ? bytes[at + 1] : 0u);
    }
    accumulator_ = 0;
    // Warm-up: word i alone steps i times (1-based).
    for (uint32_t i = 0; i < count_; ++i) {
        for (uint32_t n = 0; n <= i; ++n) {
            words_[i] = words_[i] * kMultiplier + 1u;
            const uint32_t t = ((words_[i] >> 16) & 0x7FFFu) + accumulator_;
            accumulator_ = rotate_left(t, accumulator_ & 15u);
        }
    }
}

void ScrambleStream::set_key(const uint8_t* key, size_t length) {
    uint8_t buffer[2 * kMaxWords] = {};
    length = std::min(length, sizeof buffer);
    if (length == 0) {
        length = 1; // an empty key is keyed as one zero byte
    } else {
        std::memcpy(buffer, key, length);
    }
    load_words(buffer, length);
    for (size_t i = 0; i < length; ++i)
        buffer[i] = stream_byte(buffer[i]);
    const size_t rounds = (5 * length + 5) * 2;
    for (size_t r = 0, i = length - 1; r < rounds; ++r, i = (i + 1) % length)
        buffer[i] = stream_byte(buffer[i]);
    load_words(buffer, length);
}

void ScrambleStream::set_key_word(uint32_t key_word) {
    uint8_t key[20];
    store_u32_be(key, key_word);
    std::memcpy(key + 4, kKeyConstant, sizeof kKeyConstant);
    set_key(key, sizeof key);
}

} // namespace ruzade_3_0

using ruzade_3_0::ScrambleStream;
using ruzade_3_1::HookArray;

namespace {

constexpr uint32_t kMagic = 0x5A495A49u; // "ZIZI"
constexpr uint32_t kDescriptorLength = 128;
constexpr uint32_t kTextPiece = 4096;

void warn(const char* message) {
    std::fprintf(stderr, "WARNING: %s.\n", message);
}

// Reads through the scrambling stream.
class ScrambledReader {
public:
    ScrambledReader(_VIZI_RuzadeReader* reader, ScrambleStream* stream)
        : reader_(reader), stream_(stream) {}

    int bytes(uint8_t* out, uint32_t length) {
        const int status = read_exact(reader_, out, length);
        if (status != kSuccess)
            return status;
        for (uint32_t i = 0; i < length; ++i)
            out[i] = stream_->unscramble(out[i]);
        return kSuccess;
    }

    int integer(uint32_t* value) {
        uint8_t b[4];
        const int status = bytes(b, 4);
        if (status == kSuccess)
            *value = load_u32_be(b);
        return status;
    }

    // A zero-terminated copy of a scrambled text, from the engine's hooks. A length that lies
    // costs only as much memory as the bytes that follow it.
    int text(char** out) {
        *out = nullptr;
        uint32_t length = 0;
        int status = integer(&length);
        if (status != kSuccess)
            return status;
        char* text = nullptr;
        uint32_t done = 0;
        do {
            const uint32_t piece = std::min(length - done, kTextPiece);
            void* grown = vizi_ruzade_realloc(text, size_t{done} + piece + 1);
            if (grown == nullptr) {
                status = kOutOfMemory;
                break;
            }
            text = static_cast<char*>(grown);
            status = bytes(reinterpret_cast<uint8_t*>(text) + done, piece);
            if (status != kSuccess)
                break;
            done += piece;
        } while (done < length);
        if (status != kSuccess) {
            vizi_ruzade_free(text);
            return status;
        }
        text[length] = '\0';
        *out = text;
        return kSuccess;
    }

    int number(float* value) {
        char* text_value = nullptr;
        const int status = text(&text_value);
        if (status != kSuccess)
            return status;
        // Decimal texts of the format always use a point, whatever the process's locale.
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
        char* end = text_value;
        const double parsed = c_locale != nullptr ? strtod_l(text_value, &end, c_locale)
                                                  : std::strtod(text_value, &end);
        const bool converted = end != text_value;
        vizi_ruzade_free(text_value);
        if (!converted)
            return kBadFormat;
        *value = static_cast<float>(parsed);
        return kSuccess;
    }

private:
    _VIZI_RuzadeReader* reader_;
    ScrambleStream* stream_;
};

class ScrambledWriter {
public:
    ScrambledWriter(_VIZI_RuzadeWriter* writer, ScrambleStream* stream)
        : writer_(writer), stream_(stream) {}

    int bytes(const uint8_t* data, uint32_t length) {
        uint8_t piece[256];
        for (uint32_t done = 0; done < length;) {
            const uint32_t n = std::min<uint32_t>(length - done, sizeof piece);
            for (uint32_t i = 0; i < n; ++i)
                piece[i] = stream_->scramble(data[done + i]);
            const int status = write_all(writer_, piece, n);
            if (status != kSuccess)
                return status;
            done += n;
        }
        return kSuccess;
    }

    int integer(uint32_t value) {
        uint8_t b[4];
        store_u32_be(b, value);
        return bytes(b, 4);
    }

    int text(const char* value) {
        const auto length = static_cast<uint32_t>(std::strlen(value));
        const int status = integer(length);
        return status != kSuccess ? status : bytes(reinterpret_cast<const uint8_t*>(value), length);
    }

    // Written as "%.8f" would in the C locale.
    int number(double value) {
        char buffer[400];
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, 8);
        if (result.ec != std::errc())
            return kInvalidArgument;
        *result.ptr = '\0';
        return text(buffer);
    }

private:
    _VIZI_RuzadeWriter* writer_;
    ScrambleStream* stream_;
};

// Saturating float-to-integer truncation.
int32_t truncate_to_int(double value) {
    if (!(value == value))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

void release_records(HookArray<_VIZI_Ruzade3_0Model>& records) {
    for (uint32_t i = 0; i < records.size(); ++i) {
        if (records[i].list != nullptr)
            VIZI_ruzade_keypoint_list_unref(records[i].list);
        vizi_ruzade_free(records[i].name);
        vizi_ruzade_free(records[i].text);
    }
}

int read_model(ScrambledReader& in, uint32_t version, _VIZI_Ruzade3_0Model* model) {
    int status;
    if ((status = in.integer(&model->model_id)) != kSuccess ||
        (status = in.integer(&model->height)) != kSuccess ||
        (status = in.integer(&model->width)) != kSuccess ||
        (status = in.text(&model->name)) != kSuccess)
        return status;
    model->value = 1.0f;
    if (version >= 4) {
        if ((status = in.number(&model->value)) != kSuccess ||
            (status = in.text(&model->text)) != kSuccess)
            return status;
    }
    model->list = VIZI_ruzade_keypoint_list_new(model->width, model->height, 1);
    return model->list != nullptr ? kSuccess : kOutOfMemory;
}

int read_keypoint(ScrambledReader& in, _VIZI_RuzadeKeypoint* kp, uint32_t* model_id) {
    uint32_t discarded = 0, user_word = 0;
    float f[4] = {};
    int status;
    if ((status = in.integer(&discarded)) != kSuccess ||
        (status = in.integer(model_id)) != kSuccess ||
        (status = in.integer(&user_word)) != kSuccess)
        return status;
    for (float& value : f)
        if ((status = in.number(&value)) != kSuccess)
            return status;
    uint8_t block[kDescriptorLength];
    if ((status = in.bytes(block, kDescriptorLength)) != kSuccess)
        return status;
    kp->x = f[1];
    kp->y = f[0];
    kp->user1 = truncate_to_int(double{f[2]} * f[1]);
    kp->user2 = static_cast<int32_t>(user_word);
    kp->scale = f[2];
    kp->orientation = f[3];
    kp->orientation_bin = static_cast<uint8_t>(truncate_to_int(f[3] * 5.729577951308232));
    kp->dip = 0.0f;
    for (uint32_t i = 0; i < kDescriptorLength; ++i)
        kp->descriptor[i] = block[ruzade_find::kDescriptorPerm[i]];
    VIZI_ruzade_keypoint_refresh_mag_squared(kp);
    return kSuccess;
}

int load_modelset(_VIZI_RuzadeReader* reader, int check_magic, VIZI_Ruzade3_0ModelFunc callback,
                  void* argument) {
    if (reader == nullptr)
        return kInvalidArgument;
    uint32_t word = 0;
    int status;
    if (check_magic) {
        if ((status = read_u32_be(reader, &word)) != kSuccess)
            return status;
        if (word != kMagic)
            return kBadFormat;
    }
    if ((status = read_u32_be(reader, &word)) != kSuccess)
        return status;
    if (word != kDescriptorLength) {
        warn("only 128-byte modelsets supported for now");
        return kBadFormat;
    }
    uint32_t version = 0;
    if ((status = read_u32_be(reader, &version)) != kSuccess)
        return status;
    if (version < 3) {
        warn("cannot read very early Rovezu model-sets");
        return kBadFormat;
    }
    // A later version's records are unknown; reading them as version 4 would misread the file.
    if (version > 4)
        return kBadFormat;
    uint32_t key_word = 0;
    if ((status = read_u32_be(reader, &key_word)) != kSuccess)
        return status;
    ScrambleStream stream;
    stream.set_key_word(key_word);
    ScrambledReader in(reader, &stream);

    HookArray<_VIZI_Ruzade3_0Model> records;
    auto fail = [&records](int code) {
        release_records(records);
        return code;
    };
    uint32_t num_models = 0;
    if ((status = in.integer(&num_models)) != kSuccess)
        return status;
    // Records are made as they are read, so a count that lies costs only what the file holds.
    for (uint32_t i = 0; i < num_models; ++i) {
        if (!records.push_back(_VIZI_Ruzade3_0Model{}))
            return fail(kOutOfMemory);
        if ((status = read_model(in, version, &records[i])) != kSuccess)
            return fail(status);
    }
    uint32_t num_keys = 0;
    if ((status = in.integer(&num_keys)) != kSuccess)
        return fail(status);
    for (uint32_t k = 0; k < num_keys; ++k) {
        _VIZI_RuzadeKeypoint* kp = VIZI_ruzade_keypoint_alloc(1);
        if (kp == nullptr)
            return fail(kOutOfMemory);
        uint32_t model_id = 0;
        if ((status = read_keypoint(in, kp, &model_id)) != kSuccess) {
            keypoint_unref(kp);
            return fail(status);
        }
        _VIZI_Ruzade3_0Model* owner = nullptr;
        for (uint32_t i = 0; i < records.size() && owner == nullptr; ++i)
            if (records[i].model_id == model_id)
                owner = &records[i];
        if (owner == nullptr) {
            std::fprintf(stderr, "WARNING: model_id %u has not been heard of.\n", model_id);
            keypoint_unref(kp);
            return fail(kBadFormat);
        }
        const bool appended = VIZI_ruzade_keypoint_list_append(owner->list, kp) != nullptr;
        keypoint_unref(kp);
        if (!appended)
            return fail(kOutOfMemory);
    }
    for (uint32_t i = 0; i < records.size(); ++i) {
        // Finishing an empty list has nothing to sort and reports 0.
        if (records[i].list->count > 1 && !VIZI_ruzade_keypoint_list_finish(records[i].list))
            return fail(kOutOfMemory);
    }
    if (callback != nullptr)
        for (uint32_t i = 0; i < records.size(); ++i)
            callback(&records[i], argument);
    return fail(kSuccess);
}

int save_modelset(_VIZI_RuzadeWriter* writer, _VIZI_RuzadeDatabase* db, uint32_t version,
                  VIZI_Ruzade3_0ModelFilter filter, void* argument) {
    if (writer == nullptr || db == nullptr || (version != 3 && version != 4))
        return kInvalidArgument;
    if (VIZI_ruzade_database_get_feature_vector_length(db) != kDescriptorLength)
        return kInvalidArgument;
    HookArray<_VIZI_RuzadeModel*> chosen;
    uint32_t num_keys = 0;
    for (_VIZI_RuzadeModel* model = db->first; model != nullptr; model = model->next) {
        if (filter != nullptr && filter(model->user_data, argument) == 0)
            continue;
        if (model->keypoints->type != 1)
            return kInvalidArgument;
        if (!chosen.push_back(model))
            return kOutOfMemory;
        num_keys += model->keypoints->count;
    }
    int status;
    const uint32_t head[4] = {kMagic, kDescriptorLength, version, 0}; // key word 0
    for (uint32_t field : head)
        if ((status = write_u32_be(writer, field)) != kSuccess)
            return status;
    ScrambleStream stream;
    stream.set_key_word(0);
    ScrambledWriter out(writer, &stream);
    if ((status = out.integer(chosen.size())) != kSuccess)
        return status;
    for (uint32_t i = 0; i < chosen.size(); ++i) {
        const _VIZI_RuzadeKeypointList* list = chosen[i]->keypoints;
        char name[32];
        std::snprintf(name, sizeof name, "model %u", i + 1);
        if ((status = out.integer(i + 1)) != kSuccess ||
            (status = out.integer(list->height)) != kSuccess ||
            (status = out.integer(list->width)) != kSuccess ||
            (status = out.text(name)) != kSuccess)
            return status;
        if (version == 4 &&
            ((status = out.number(1.0)) != kSuccess || (status = out.text("")) != kSuccess))
            return status;
    }
    if ((status = out.integer(num_keys)) != kSuccess)
        return status;
    for (uint32_t i = 0; i < chosen.size(); ++i) {
        for (auto* entry = chosen[i]->keypoints->first; entry != nullptr; entry = entry->next) {
            const _VIZI_RuzadeKeypoint* kp = entry->keypoint;
            uint8_t block[kDescriptorLength];
            for (uint32_t b = 0; b < kDescriptorLength; ++b)
                block[ruzade_find::kDescriptorPerm[b]] = kp->descriptor[b];
            if ((status = out.integer(0)) != kSuccess ||
                (status = out.integer(i + 1)) != kSuccess ||
                (status = out.integer(static_cast<uint32_t>(kp->user2))) != kSuccess ||
                (status = out.number(kp->y)) != kSuccess ||
                (status = out.number(kp->x)) != kSuccess ||
                (status = out.number(kp->scale)) != kSuccess ||
                (status = out.number(kp->orientation)) != kSuccess ||
                (status = out.bytes(block, kDescriptorLength)) != kSuccess)
                return status;
        }
    }
    return kSuccess;
}

uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float bits_float(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

} // namespace

extern "C" {

int VIZI_ruzade_compatibility__load_modelset_3_0(_VIZI_RuzadeReader* reader, int check_magic,
                                                 VIZI_Ruzade3_0ModelFunc model_callback,
                                                 void* argument) {
    return load_modelset(reader, check_magic, model_callback, argument);
}

int VIZI_ruzade_compatibility__save_modelset_3_0(_VIZI_RuzadeWriter* writer,
                                                 _VIZI_RuzadeDatabase* db, uint32_t version,
                                                 VIZI_Ruzade3_0ModelFilter filter, void* argument) {
    return save_modelset(writer, db, version, filter, argument);
}

int VIZI_ruzade_compatibility__load_keypoint(_VIZI_RuzadeReader* reader,
                                             _VIZI_RuzadeKeypoint* keypoint) {
    if (reader == nullptr || keypoint == nullptr)
        return kInvalidArgument;
    if (keypoint->type != 1) {
        std::fprintf(stderr, "error loading keypoint %p: wrong type of keypoint.\n",
                     static_cast<void*>(keypoint));
        return kInvalidArgument;
    }
    uint32_t words[6]; // second user word, first user word, y, x, scale, orientation
    int status;
    for (uint32_t& word : words)
        if ((status = read_u32_be(reader, &word)) != kSuccess)
            return status;
    for (int i = 0; i < 5; ++i) {
        uint32_t discarded;
        if ((status = read_u32_be(reader, &discarded)) != kSuccess)
            return status;
    }
    uint8_t block[kDescriptorLength];
    if ((status = read_exact(reader, block, kDescriptorLength)) != kSuccess)
        return status;
    uint32_t dip = 0;
    if ((status = read_u32_be(reader, &dip)) != kSuccess)
        return status;
    keypoint->user2 = static_cast<int32_t>(words[0]);
    keypoint->user1 = static_cast<int32_t>(words[1]);
    keypoint->y = bits_float(words[2]);
    keypoint->x = bits_float(words[3]);
    keypoint->scale = bits_float(words[4]);
    keypoint->orientation = bits_float(words[5]);
    keypoint->dip = bits_float(dip);
    for (uint32_t i = 0; i < kDescriptorLength; ++i)
        keypoint->descriptor[i] = block[ruzade_find::kDescriptorPerm[i]];
    VIZI_ruzade_keypoint_refresh_mag_squared(keypoint);
    return kSuccess;
}

int VIZI_ruzade_compatibility__save_keypoint(_VIZI_RuzadeWriter* writer,
                                             const _VIZI_RuzadeKeypoint* keypoint) {
    if (writer == nullptr || keypoint == nullptr || keypoint->type != 1)
        return kInvalidArgument;
    const uint32_t words[11] = {static_cast<uint32_t>(keypoint->user2),
                                static_cast<uint32_t>(keypoint->user1),
                                float_bits(keypoint->y),
                                float_bits(keypoint->x),
                                float_bits(keypoint->scale),
                                float_bits(keypoint->orientation),
                                0,
                                0,
                                0,
                                0,
                                0};
    int status;
    for (uint32_t word : words)
        if ((status = write_u32_be(writer, word)) != kSuccess)
            return status;
    uint8_t block[kDescriptorLength];
    for (uint32_t i = 0; i < kDescriptorLength; ++i)
        block[ruzade_find::kDescriptorPerm[i]] = keypoint->descriptor[i];
    if ((status = write_all(writer, block, kDescriptorLength)) != kSuccess)
        return status;
    return write_u32_be(writer, float_bits(keypoint->dip));
}

} // extern "C"
