// Counted UTF-16 strings of the kernel and the conversions to the program's UTF-8.
#include "core.h"
#include "platform/kernel/host.h"

#include <cstring>

namespace kernel_host {

std::u16string Utf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        char32_t code = c;
        size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) {
            code = c & (0x3F >> extra);
            for (size_t k = 1; k <= extra && i + k < text.size(); ++k)
                code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size()) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

} // namespace kernel_host

namespace {

char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

} // namespace

extern "C" {

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
    size_t length = 0;
    if (source) {
        while (source[length])
            ++length;
    }
    destination->Buffer = const_cast<PWSTR>(source);
    destination->Length = static_cast<USHORT>(length * 2);
    destination->MaximumLength = static_cast<USHORT>(source ? length * 2 + 2 : 0);
}

void RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source) {
    if (!source) {
        destination->Length = 0;
        return;
    }
    USHORT bytes = std::min(source->Length, destination->MaximumLength);
    std::memmove(destination->Buffer, source->Buffer, bytes);
    destination->Length = bytes;
    if (bytes + 2 <= destination->MaximumLength)
        destination->Buffer[bytes / 2] = 0;
}

NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source) {
    if (destination->Length + source->Length > destination->MaximumLength)
        return STATUS_BUFFER_TOO_SMALL;
    std::memmove(destination->Buffer + destination->Length / 2, source->Buffer, source->Length);
    destination->Length = static_cast<USHORT>(destination->Length + source->Length);
    if (destination->Length + 2 <= destination->MaximumLength)
        destination->Buffer[destination->Length / 2] = 0;
    return STATUS_SUCCESS;
}

NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source) {
    UNICODE_STRING s;
    RtlInitUnicodeString(&s, source);
    return RtlAppendUnicodeStringToString(destination, &s);
}

LONG RtlCompareUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN case_insensitive) {
    size_t n = std::min(a->Length, b->Length) / 2;
    for (size_t i = 0; i < n; ++i) {
        char16_t x = a->Buffer[i], y = b->Buffer[i];
        if (case_insensitive) {
            x = Upper(x);
            y = Upper(y);
        }
        if (x != y)
            return static_cast<LONG>(x) - static_cast<LONG>(y);
    }
    return static_cast<LONG>(a->Length) - static_cast<LONG>(b->Length);
}

NTSTATUS RtlUnicodeStringToInteger(PCUNICODE_STRING string, ULONG base, PULONG value) {
    size_t n = string->Length / 2, i = 0;
    while (i < n && string->Buffer[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (string->Buffer[i] == u'-' || string->Buffer[i] == u'+'))
        negative = string->Buffer[i++] == u'-';
    if (base == 0) {
        base = 10;
        if (i + 1 < n && string->Buffer[i] == u'0') {
            char16_t p = Upper(string->Buffer[i + 1]);
            if (p == u'X' || p == u'O' || p == u'B') {
                base = p == u'X' ? 16 : p == u'O' ? 8 : 2;
                i += 2;
            }
        }
    }
    if (base != 2 && base != 8 && base != 10 && base != 16)
        return STATUS_INVALID_PARAMETER;
    ULONG result = 0;
    for (; i < n; ++i) {
        char16_t c = Upper(string->Buffer[i]);
        ULONG digit = c >= u'0' && c <= u'9'   ? c - u'0'
                      : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                               : 99;
        if (digit >= base)
            break;
        result = result * base + digit;
    }
    *value = negative ? 0u - result : result;
    return STATUS_SUCCESS;
}

void RtlFreeUnicodeString(PUNICODE_STRING string) {
    if (string->Buffer)
        ExFreePool(string->Buffer);
    string->Buffer = nullptr;
    string->Length = string->MaximumLength = 0;
}

} // extern "C"
