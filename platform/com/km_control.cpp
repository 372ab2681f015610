#include <platform/km_control.h>

#include <climits>
#include <cstring>

namespace {

void put_u32(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
    at[3] = uint8_t(v >> 24);
}

uint32_t get_u32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

bool is_separator(char c) {
    return c == ',' || c == '.' || c == ':' || c == ';';
}

// Reads a number the way atoi does (blanks, a sign, digits up to the first other character),
// but saturates at the 32-bit limits instead of overflowing.
int32_t to_int_saturated(const char* begin, const char* end) {
    const char* p = begin;
    while (p < end &&
           (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64_t(INT_MAX) + 1)
            value = int64_t(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int32_t(value);
}

} // namespace

void PackKMControlCommand(const KMControlCommand& command, uint8_t (&wire)[kKMControlCommandSize]) {
    put_u32(wire + 0, command.Operation);
    put_u32(wire + 4, command.PropertyId);
    put_u32(wire + 8, uint32_t(command.Value));
    put_u32(wire + 12, uint32_t(command.Param));
    put_u32(wire + 16, uint32_t(command.Status));
    std::memcpy(wire + 20, command.Payload, kKMPayloadSize);
}

KMControlCommand UnpackKMControlCommand(const uint8_t (&wire)[kKMControlCommandSize]) {
    KMControlCommand command{};
    command.Operation = get_u32(wire + 0);
    command.PropertyId = get_u32(wire + 4);
    command.Value = int32_t(get_u32(wire + 8));
    command.Param = int32_t(get_u32(wire + 12));
    command.Status = int32_t(get_u32(wire + 16));
    std::memcpy(command.Payload, wire + 20, kKMPayloadSize);
    return command;
}

void FillKMPayload(const char* text, uint8_t (&payload)[kKMPayloadSize]) {
    std::memset(payload, 0, kKMPayloadSize);
    if (!text)
        return;
    constexpr size_t kLongestNumber = 11;
    size_t taken = 0;
    const char* start = text;
    for (const char* p = text; *p && taken < kKMPayloadSize; ++p) {
        if (!is_separator(*p))
            continue;
        if (size_t(p - start) <= kLongestNumber)
            payload[taken++] = uint8_t(uint32_t(to_int_saturated(start, p)) & 0xFF);
        start = p + 1;
    }
}
