#include <rizedodiza/base64.h>

namespace Vudaviz {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const signed char kInvalid = -1;
const signed char kSkip = -2;

struct DecodeTable {
    signed char value[256];
    DecodeTable() {
        for (signed char& v : value)
            v = kInvalid;
        for (int i = 0; i < 64; ++i) {
            const unsigned char c = static_cast<unsigned char>(kAlphabet[i]);
            value[c] = static_cast<signed char>(i);
            value[c | 0x80] = static_cast<signed char>(i);
        }
        value['='] = value['=' | 0x80] = kSkip;
        // Encoded text arrives in lines.
        value['\r'] = value['\n'] = kSkip;
    }
};

const DecodeTable kDecodeTable;

} // namespace

Base64::Base64() : _input_length(0), _bits(0), _accumulator(0), _input(nullptr) {}

Base64::~Base64() = default;

unsigned int Base64::read_bits(int count, int& got, int& position) {
    while (_bits < count && position < _input_length) {
        _accumulator = (_accumulator << 8) | _input[position++];
        _bits += 8;
    }
    got = _bits < count ? _bits : count;
    unsigned int value;
    if (_bits >= count) {
        value = (_accumulator >> (_bits - count)) & ((1u << count) - 1);
        _bits -= count;
    } else {
        value = (_accumulator << (count - _bits)) & ((1u << count) - 1);
        _bits = 0;
    }
    _accumulator &= (1u << _bits) - 1;
    return value;
}

void Base64::write_bits(unsigned int value, int count, unsigned char* output, int& position) {
    _accumulator = (_accumulator << count) | (value & ((1u << count) - 1));
    _bits += count;
    while (_bits >= 8) {
        _bits -= 8;
        output[position++] = static_cast<unsigned char>(_accumulator >> _bits);
        _accumulator &= (1u << _bits) - 1;
    }
}

int Base64::encode(const unsigned char* input, int length, unsigned char* output) {
    if (!input || !output || length <= 0)
        return 0;
    _input = input;
    _input_length = length;
    _bits = 0;
    _accumulator = 0;
    int position = 0;
    int written = 0;
    for (;;) {
        int got = 0;
        const unsigned int value = read_bits(6, got, position);
        if (got == 0)
            break;
        output[written++] = static_cast<unsigned char>(kAlphabet[value]);
    }
    while (written % 4)
        output[written++] = '=';
    _input = nullptr;
    return written;
}

int Base64::decode(const unsigned char* input, unsigned char* output, int output_length) {
    if (!input || !output)
        return 0;
    _bits = 0;
    _accumulator = 0;
    int written = 0;
    for (const unsigned char* c = input; *c; ++c) {
        const signed char value = kDecodeTable.value[*c];
        if (value == kSkip)
            continue;
        if (value == kInvalid)
            return 0;
        if (_bits + 6 >= 8 && written >= output_length)
            return 0;
        write_bits(static_cast<unsigned int>(value), 6, output, written);
    }
    return written;
}

} // namespace Vudaviz
