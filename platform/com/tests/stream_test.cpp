#include "../../../core/base/tests/temp_dir.h"
#include <platform/stream.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

LARGE_INTEGER at(int64_t v) {
    LARGE_INTEGER l;
    l.QuadPart = v;
    return l;
}

std::string read_all(IStream* s) {
    std::string out;
    char buf[7];
    ULONG got = 0;
    while (s->Read(buf, sizeof buf, &got) >= 0 && got > 0)
        out.append(buf, got);
    return out;
}

// Both kinds of stream keep the same contract: writes at the seek pointer, short reads only at
// the end, and a seek before the start refused without moving.
void check_contract(IStream* s) {
    ULONG n = 0;
    ASSERT_EQ(s->Write("hello world", 11, &n), S_OK);
    EXPECT_EQ(n, 11u);
    ULARGE_INTEGER pos{};
    ASSERT_EQ(s->Seek(at(-5), STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 6u);
    ASSERT_EQ(s->Write("WORLD!", 6, &n), S_OK);
    EXPECT_EQ(s->Seek(at(-1), STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
    ASSERT_EQ(s->Seek(at(0), STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 12u);
    ASSERT_EQ(s->Seek(at(0), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(read_all(s), "hello WORLD!");
    char c;
    EXPECT_EQ(s->Read(&c, 1, &n), S_FALSE);
    EXPECT_EQ(n, 0u);
}

TEST(Stream, MemoryStreamReadsWritesAndSeeks) {
    IStream* s = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    check_contract(s);
    IUnknown* unk = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    EXPECT_EQ(unk->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);
}

TEST(Stream, FileStreamReadsWritesSeeksAndReopens) {
    const test_support::TempDir scratch("com-stream");
    const std::filesystem::path path = scratch.file("stream.bin");
    IStream* s = nullptr;
    ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_CREATE | STGM_READWRITE, &s), S_OK);
    check_contract(s);
    s->Release();
    ASSERT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_READ, &s), S_OK);
    EXPECT_EQ(read_all(s), "hello WORLD!");
    ULONG n = 1;
    EXPECT_NE(s->Write("x", 1, &n), S_OK) << "a read-only stream takes no bytes";
    s->Release();
    std::filesystem::remove(path);
    EXPECT_EQ(SHCreateStreamOnFileA(path.c_str(), STGM_READ, &s), STG_E_FILENOTFOUND);
    EXPECT_EQ(s, nullptr);
}

} // namespace
