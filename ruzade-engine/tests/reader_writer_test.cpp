// Readers and writers: status texts, memory and file sources, and saves that fail half-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "format_test_support.h"
#include "reader_writer.h"
#include "ruzade/ruzade.h"

namespace {

using ruzade_test::read_file;
using ruzade_test::TempDir;
using ruzade_test::write_file;

TEST(RuzadeIoStatus, TextsOfEveryCode) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "Success"},
        {1, "I/O error"},
        {2, "End of file"},
        {3, "Bad format"},
        {4, "Too short (premature end of file)"},
        {5, "Out of memory"},
        {6, "Invalid argument"},
        {7, "***unknown***"},
        {-1, "***unknown***"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(VIZI_ruzade_io_status_string(c.code), c.text) << c.code;
}

TEST(RuzadeMemoryReader, DeliversWhatRemainsThenEndOfFile) {
    const unsigned char data[5] = {1, 2, 3, 4, 5};
    int released = 0;
    _VIZI_RuzadeReader* reader = VIZI_ruzade_reader_from_memory(
        data, sizeof data, &released, [](void* argument) { ++*static_cast<int*>(argument); });
    ASSERT_NE(reader, nullptr);
    unsigned char buffer[8] = {};
    uint32_t count = 99;
    EXPECT_EQ(VIZI_ruzade_reader_read(reader, buffer, 3, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(VIZI_ruzade_reader_read(reader, buffer + 3, 8, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(0, std::memcmp(buffer, data, 5));
    EXPECT_EQ(VIZI_ruzade_reader_read(reader, buffer, 1, &count), 2);
    EXPECT_EQ(released, 0);
    VIZI_ruzade_reader_destroy(reader);
    EXPECT_EQ(released, 1);

    _VIZI_RuzadeReader* empty = VIZI_ruzade_reader_from_memory(nullptr, 0, nullptr, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(VIZI_ruzade_reader_read(empty, buffer, 4, &count), 2);
    VIZI_ruzade_reader_destroy(empty);
}

TEST(RuzadeMemoryWriter, AppendsAndHandsTheBlockToTheCaller) {
    void* block = reinterpret_cast<void*>(0x1);
    uint32_t size = 77;
    _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_for_memory(&block, &size);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(VIZI_ruzade_writer_write(writer, "abc", 3), 0);
    EXPECT_EQ(VIZI_ruzade_writer_write(writer, "", 0), 0);
    EXPECT_EQ(VIZI_ruzade_writer_write(writer, "defg", 4), 0);
    VIZI_ruzade_writer_destroy(writer);
    ASSERT_EQ(size, 7u);
    EXPECT_EQ(std::string(static_cast<char*>(block), size), "abcdefg");
    std::free(block);

    // Destroyed without a write, the caller's variables stay empty.
    writer = VIZI_ruzade_writer_for_memory(&block, &size);
    VIZI_ruzade_writer_destroy(writer);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
}

// While alive, the memory writer's block cannot grow.
struct RuntimeReallocFails {
    static inline long calls = 0;
    RuntimeReallocFails() : saved_(ruzade_io::memory_writer_realloc) {
        calls = 0;
        ruzade_io::memory_writer_realloc = [](void*, size_t) -> void* {
            ++calls;
            return nullptr;
        };
    }
    ~RuntimeReallocFails() { ruzade_io::memory_writer_realloc = saved_; }
    RuntimeReallocFails(const RuntimeReallocFails&) = delete;
    RuntimeReallocFails& operator=(const RuntimeReallocFails&) = delete;

private:
    void* (*saved_)(void*, size_t);
};

// A buffer that cannot grow gives 7, a code outside the named ones; nothing written before is
// lost, and the writer stays usable.
TEST(RuzadeMemoryWriter, ABufferThatCannotGrowGives7) {
    const std::string large(4096, 'x');
    const struct {
        const char* what;
        std::string before; // written first
        bool memory;        // whether allocations succeed during the failing write
        uint32_t length;    // of the failing write; only 4096 bytes are there to read
    } cases[] = {
        {"the first write finds no memory", "", false, 4096},
        {"growing finds no memory", "12345678", false, 4096},
        {"the size would pass 4 GiB", "12345678", true, UINT32_MAX},
    };
    for (const auto& c : cases) {
        void* block = nullptr;
        uint32_t size = 0;
        _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_for_memory(&block, &size);
        ASSERT_NE(writer, nullptr) << c.what;
        ASSERT_EQ(VIZI_ruzade_writer_write(writer, c.before.data(), uint32_t(c.before.size())), 0)
            << c.what;
        void* const written = block;
        if (c.memory) {
            EXPECT_EQ(VIZI_ruzade_writer_write(writer, large.data(), c.length), 7) << c.what;
        } else {
            RuntimeReallocFails failing;
            EXPECT_EQ(VIZI_ruzade_writer_write(writer, large.data(), c.length), 7) << c.what;
            EXPECT_GT(failing.calls, 0) << c.what;
        }
        EXPECT_EQ(block, written) << c.what;
        EXPECT_EQ(size, c.before.size()) << c.what;
        EXPECT_EQ(VIZI_ruzade_writer_write(writer, "9", 1), 0) << c.what;
        VIZI_ruzade_writer_destroy(writer);
        EXPECT_EQ(std::string(static_cast<char*>(block), size), c.before + "9") << c.what;
        std::free(block);
    }
}

// Allocation hooks of a caller's own, whose blocks the C library did not hand out (they start 16
// bytes into one of its blocks): a memory writer's block that came from them could not be
// released with free(). The hooks are in place for the writer's whole life, as a program that
// replaced them at start would have them.
struct OffsetHooks {
    static constexpr size_t kOffset = 16;
    static inline long calls = 0;
    static void* take(size_t size) {
        ++calls;
        auto* p = static_cast<unsigned char*>(std::malloc(size + kOffset));
        return p ? p + kOffset : nullptr;
    }
    static void give(void* block) {
        if (block)
            std::free(static_cast<unsigned char*>(block) - kOffset);
    }
    static void* grow(void* block, size_t size) {
        ++calls;
        auto* p = static_cast<unsigned char*>(std::realloc(
            block ? static_cast<unsigned char*>(block) - kOffset : nullptr, size + kOffset));
        return p ? p + kOffset : nullptr;
    }
    static void* zeroed(size_t count, size_t size) {
        void* p = take(count * size);
        if (p)
            std::memset(p, 0, count * size);
        return p;
    }

    OffsetHooks()
        : saved_{vizi_ruzade_malloc, vizi_ruzade_free, vizi_ruzade_realloc, vizi_ruzade_calloc} {
        vizi_ruzade_malloc = take;
        vizi_ruzade_free = give;
        vizi_ruzade_realloc = grow;
        vizi_ruzade_calloc = zeroed;
    }
    ~OffsetHooks() {
        vizi_ruzade_malloc = saved_.malloc;
        vizi_ruzade_free = saved_.free;
        vizi_ruzade_realloc = saved_.realloc;
        vizi_ruzade_calloc = saved_.calloc;
    }
    OffsetHooks(const OffsetHooks&) = delete;
    OffsetHooks& operator=(const OffsetHooks&) = delete;

private:
    struct {
        void* (*malloc)(size_t);
        void (*free)(void*);
        void* (*realloc)(void*, size_t);
        void* (*calloc)(size_t, size_t);
    } saved_;
};

// The block is the C library's whatever hooks are installed: grown, shrunk to its size at the
// end, and released by the caller with free() (a block from the hooks would be an invalid free).
TEST(RuzadeMemoryWriter, TheCallerFreesTheBlockWithTheCLibrary) {
    for (const int writes : {1, 300}) {
        void* block = nullptr;
        uint32_t size = 0;
        std::string expected;
        {
            OffsetHooks hooks;
            _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_for_memory(&block, &size);
            ASSERT_NE(writer, nullptr);
            for (int i = 0; i < writes; ++i) {
                const std::string piece = std::to_string(i) + ",";
                ASSERT_EQ(VIZI_ruzade_writer_write(writer, piece.data(), uint32_t(piece.size())),
                          0);
                expected += piece;
            }
            VIZI_ruzade_writer_destroy(writer);
            EXPECT_GT(OffsetHooks::calls, 0) << "the writer itself comes from the hooks";
            ASSERT_EQ(size, expected.size()) << writes;
            EXPECT_EQ(std::string(static_cast<char*>(block), size), expected) << writes;
            std::free(block);
        }
    }
}

// A reader of the caller's own, written against the public header alone: the engine calls its
// callbacks through the very type they have (a mismatch is undefined behaviour, which clang's
// function sanitizer reports).
struct CallerReader {
    _VIZI_RuzadeIoObjectFields head;
    const char* text;
    bool destroyed;
};

int caller_read(void* io, void* buffer, uint32_t length, uint32_t* count) {
    auto* reader = static_cast<CallerReader*>(io);
    const uint32_t n = std::min<uint32_t>(length, uint32_t(std::strlen(reader->text)));
    std::memcpy(buffer, reader->text, n);
    reader->text += n;
    *count = n;
    return n == 0 ? 2 : 0;
}

void caller_destroy(void* io) {
    static_cast<CallerReader*>(io)->destroyed = true;
}

static_assert(
    std::is_same_v<ruzade_io::TransferFn, decltype(_VIZI_RuzadeIoObjectFields::transfer)>);
static_assert(std::is_same_v<ruzade_io::DestroyFn, decltype(_VIZI_RuzadeIoObjectFields::destroy)>);

TEST(RuzadeIo, ObjectsOfTheCallersOwnAreCalledThroughTheHeadersTypes) {
    CallerReader object{{caller_read, caller_destroy}, "abcdef", false};
    auto* reader = reinterpret_cast<_VIZI_RuzadeReader*>(&object);
    char buffer[4] = {};
    uint32_t count = 0;
    EXPECT_EQ(VIZI_ruzade_reader_read(reader, buffer, 4, &count), 0);
    EXPECT_EQ(std::string(buffer, count), "abcd");
    EXPECT_EQ(ruzade_io::read_exact(reader, buffer, 3), ruzade_io::kTooShort);
    EXPECT_EQ(VIZI_ruzade_reader_read(reader, buffer, 4, &count), 2);
    VIZI_ruzade_reader_destroy(reader);
    EXPECT_TRUE(object.destroyed);
}

TEST(RuzadeIo, NullArgumentsAreRefused) {
    unsigned char buffer[4];
    uint32_t count = 0;
    EXPECT_EQ(VIZI_ruzade_reader_read(nullptr, buffer, 4, &count), 6);
    EXPECT_EQ(VIZI_ruzade_writer_write(nullptr, buffer, 4), 6);
    EXPECT_EQ(VIZI_ruzade_reader_from_stdio_fp(nullptr), nullptr);
    EXPECT_EQ(VIZI_ruzade_writer_from_stdio_fp(nullptr), nullptr);
    EXPECT_EQ(VIZI_ruzade_reader_from_filename(nullptr), nullptr);
    EXPECT_EQ(VIZI_ruzade_writer_from_filename(nullptr), nullptr);
    EXPECT_EQ(VIZI_ruzade_reader_from_memory(nullptr, 4, nullptr, nullptr), nullptr);
    EXPECT_EQ(VIZI_ruzade_writer_for_memory(nullptr, nullptr), nullptr);
    VIZI_ruzade_reader_destroy(nullptr);
    VIZI_ruzade_writer_destroy(nullptr);
}

TEST(RuzadeFileIo, RoundTripAndOpenFailures) {
    TempDir dir;
    const std::string path = dir.path("data.bin");
    _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_from_filename(path.c_str());
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(VIZI_ruzade_writer_write(writer, "hello", 5), 0);
    VIZI_ruzade_writer_destroy(writer);

    _VIZI_RuzadeReader* reader = VIZI_ruzade_reader_from_filename(path.c_str());
    ASSERT_NE(reader, nullptr);
    char buffer[16] = {};
    uint32_t count = 0;
    EXPECT_EQ(VIZI_ruzade_reader_read(reader, buffer, sizeof buffer, &count), 0);
    EXPECT_EQ(count, 5u); // a short read is a success with a smaller count
    EXPECT_EQ(std::string(buffer, count), "hello");
    EXPECT_EQ(VIZI_ruzade_reader_read(reader, buffer, 1, &count), 2);
    VIZI_ruzade_reader_destroy(reader);

    EXPECT_EQ(VIZI_ruzade_reader_from_filename(dir.path("missing").c_str()), nullptr);
    EXPECT_EQ(VIZI_ruzade_writer_from_filename(dir.path("no/such/dir/x").c_str()), nullptr);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"data.bin"});
}

// The file reader reads ahead: transfers of every size, small ones across its buffer's end and
// ones larger than the buffer, deliver the file's bytes in order, the last one short.
TEST(RuzadeFileIo, ReadAheadDeliversTheFileInOrder) {
    TempDir dir;
    const std::string path = dir.path("big.bin");
    std::vector<unsigned char> data(200000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + i / 251);
    _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_from_filename(path.c_str());
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(VIZI_ruzade_writer_write(writer, data.data(), uint32_t(data.size())), 0);
    VIZI_ruzade_writer_destroy(writer);

    _VIZI_RuzadeReader* reader = VIZI_ruzade_reader_from_filename(path.c_str());
    ASSERT_NE(reader, nullptr);
    std::vector<unsigned char> got;
    const uint32_t sizes[] = {4, 1, 40, 128, 3, 70000, 2, 32768, 9, 65536};
    std::vector<unsigned char> buffer(70000);
    uint32_t count = 0;
    for (size_t i = 0; got.size() < data.size(); ++i) {
        const uint32_t size = sizes[i % std::size(sizes)];
        ASSERT_EQ(VIZI_ruzade_reader_read(reader, buffer.data(), size, &count), 0);
        ASSERT_TRUE(count == size || got.size() + count == data.size());
        got.insert(got.end(), buffer.begin(), buffer.begin() + count);
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(VIZI_ruzade_reader_read(reader, buffer.data(), 4, &count), 2); // end of file
    EXPECT_EQ(VIZI_ruzade_reader_read(reader, buffer.data(), 0, &count), 2);
    VIZI_ruzade_reader_destroy(reader);
}

TEST(RuzadeStdioIo, TransfersAgainstTheStreamsDirectionAreIoErrors) {
    FILE* stream = std::fopen("/dev/null", "r");
    ASSERT_NE(stream, nullptr);
    _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_from_stdio_fp(stream);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(VIZI_ruzade_writer_write(writer, "x", 1), 1);
    VIZI_ruzade_writer_destroy(writer); // closes the stream

    stream = std::fopen("/dev/null", "w");
    ASSERT_NE(stream, nullptr);
    _VIZI_RuzadeReader* reader = VIZI_ruzade_reader_from_stdio_fp(stream);
    ASSERT_NE(reader, nullptr);
    char buffer[4];
    uint32_t count = 0;
    EXPECT_EQ(VIZI_ruzade_reader_read(reader, buffer, 4, &count), 1);
    VIZI_ruzade_reader_destroy(reader);
}

// A save replaces the previous file only once everything was written.
TEST(RuzadeFileWriter, FailedSaveLeavesThePreviousFileIntact) {
    TempDir dir;
    const std::string path = dir.path("db.ndb");
    write_file(path, "previous contents");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    // Abandoned by its user after a failure elsewhere.
    _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_from_filename(path.c_str());
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(VIZI_ruzade_writer_write(writer, "partial", 7), 0);
    ruzade_io::writer_abandon(writer);
    VIZI_ruzade_writer_destroy(writer);
    EXPECT_EQ(read_file(path), "previous contents");

    // The disk fills up half-way: writes beyond the process's file-size limit fail.
    {
        ruzade_test::FileSizeLimit limit(4096);
        writer = VIZI_ruzade_writer_from_filename(path.c_str());
        ASSERT_NE(writer, nullptr);
        const std::string chunk(1024, 'x');
        int status = 0;
        for (int i = 0; i < 64 && status == 0; ++i)
            status = VIZI_ruzade_writer_write(writer, chunk.data(), 1024);
        EXPECT_FALSE(ruzade_io::writer_commit(writer));
        VIZI_ruzade_writer_destroy(writer);
    }
    EXPECT_EQ(read_file(path), "previous contents");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"db.ndb"});

    // A save that succeeds replaces the contents and keeps the file's permissions.
    writer = VIZI_ruzade_writer_from_filename(path.c_str());
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(VIZI_ruzade_writer_write(writer, "new", 3), 0);
    EXPECT_TRUE(ruzade_io::writer_commit(writer));
    EXPECT_EQ(VIZI_ruzade_writer_write(writer, "late", 4), 1);
    VIZI_ruzade_writer_destroy(writer);
    EXPECT_EQ(read_file(path), "new");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"db.ndb"});
}

TEST(RuzadeFileWriter, SaveThroughASymbolicLinkReplacesItsTarget) {
    TempDir dir;
    const std::string target = dir.path("real.ndb");
    const std::string link = dir.path("link.ndb");
    write_file(target, "old");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    _VIZI_RuzadeWriter* writer = VIZI_ruzade_writer_from_filename(link.c_str());
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(VIZI_ruzade_writer_write(writer, "new", 3), 0);
    VIZI_ruzade_writer_destroy(writer);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file(target), "new");
}

} // namespace
