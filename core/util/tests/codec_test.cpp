#include <rizedodiza/base64.h>
#include <rizedodiza/md5.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vudaviz {
namespace {

std::string md5_hex(const std::string& text, size_t piece) {
    MD5 context;
    context.Init();
    // Fed in pieces, so that blocks are completed across calls.
    for (size_t at = 0; at < text.size(); at += piece) {
        const std::string part = text.substr(at, piece);
        context.Update(reinterpret_cast<const unsigned char*>(part.data()),
                       static_cast<unsigned int>(part.size()));
    }
    unsigned char digest[16];
    context.Final(digest);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest)
        hex += std::string{digits[byte >> 4], digits[byte & 15]};
    return hex;
}

TEST(MD5, ReferenceSuite) {
    struct Case {
        std::string text, digest;
    };
    const std::vector<Case> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}})
            EXPECT_EQ(md5_hex(c.text, piece), c.digest)
                << '"' << c.text << "\" in pieces of " << piece;
    // Padding that spills into a second block, and lengths around the block size.
    EXPECT_EQ(md5_hex(std::string(56, 'a'), 56), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(md5_hex(std::string(64, 'a'), 13), "014842d480b571495a4a0363793f7367");
}

TEST(MD5, ApopDigest) {
    EXPECT_EQ(apop_digest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"),
              "c4c9334bac560ecc979e58001b3e22fb");
}

std::string encode(const std::string& bytes) {
    Base64 codec;
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '#');
    const int n =
        codec.encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<int>(bytes.size()), reinterpret_cast<unsigned char*>(out.data()));
    EXPECT_EQ(out.back(), '#') << "nothing written past the encoding";
    return out.substr(0, static_cast<size_t>(n));
}

// The decoded bytes, or "<fail>" when decode returns 0 for non-empty text.
std::string decode(const std::string& text, int room = 64) {
    Base64 codec;
    std::vector<unsigned char> out(static_cast<size_t>(room) + 8, 0xEE);
    const int n =
        codec.decode(reinterpret_cast<const unsigned char*>(text.c_str()), out.data(), room);
    for (size_t i = static_cast<size_t>(room); i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xEE) << "written past the room given";
    if (n == 0 && text.find_first_not_of("=\r\n") != std::string::npos)
        return "<fail>";
    return std::string(out.begin(), out.begin() + n);
}

TEST(Base64, StandardVectorsBothWays) {
    struct Case {
        std::string bytes, text;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"},
        {std::string("\0\xff\xfe\x10", 4), "AP/+EA=="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.bytes), c.text);
        EXPECT_EQ(decode(c.text), c.bytes) << c.text;
    }
    Base64 codec;
    unsigned char out[8] = {};
    EXPECT_EQ(codec.encode(nullptr, 3, out), 0);
    EXPECT_EQ(codec.decode(nullptr, out, 8), 0);
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(decode(encode(all), 256), all);
    EXPECT_EQ(encode(all).find_first_of("\r\n"), std::string::npos) << "no line breaks";
}

TEST(Base64, DecodeSkipsLineBreaksAndRejectsOtherCharacters) {
    struct Case {
        std::string text, bytes;
        int room;
    };
    const std::vector<Case> cases = {
        {"Zm9v\r\nYmFy\r\n", "foobar", 64},
        {"Zm9vYg\n==\n", "foob", 64},
        {"Zm9v YmFy", "<fail>", 64},
        {"Zm9v!", "<fail>", 64},
        {"Zm9vYmFy", "foobar", 6},
        {"Zm9vYmFy", "<fail>", 5},
        {"Zg==", "f", 1},
        {"Zg==", "<fail>", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.text, c.room), c.bytes) << c.text << " into " << c.room;
}

} // namespace
} // namespace Vudaviz
