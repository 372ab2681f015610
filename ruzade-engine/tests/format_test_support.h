// Helpers of the reader, writer and file-format tests: scratch directories, whole-file I/O,
// allocator hooks that fail on demand, and a file-size limit that makes writes fail.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ruzade/ruzade.h"

namespace ruzade_test {

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ruzade-io-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            root_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path(const std::string& name) const { return root_ + "/" + name; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string root_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// While alive, the engine's allocator hooks fail once `allowed` allocations have succeeded.
class FailingAllocations {
public:
    explicit FailingAllocations(long allowed) {
        saved_ = {vizi_ruzade_malloc, vizi_ruzade_realloc, vizi_ruzade_calloc};
        left() = allowed;
        calls() = 0;
        vizi_ruzade_malloc = [](size_t size) -> void* {
            return take() ? Saved::get().malloc(size) : nullptr;
        };
        vizi_ruzade_realloc = [](void* block, size_t size) -> void* {
            return take() ? Saved::get().realloc(block, size) : nullptr;
        };
        vizi_ruzade_calloc = [](size_t count, size_t size) -> void* {
            return take() ? Saved::get().calloc(count, size) : nullptr;
        };
        Saved::get() = saved_;
    }
    ~FailingAllocations() {
        vizi_ruzade_malloc = saved_.malloc;
        vizi_ruzade_realloc = saved_.realloc;
        vizi_ruzade_calloc = saved_.calloc;
    }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    static long& calls() {
        static long n = 0;
        return n;
    }

private:
    struct Saved {
        void* (*malloc)(size_t);
        void* (*realloc)(void*, size_t);
        void* (*calloc)(size_t, size_t);
        static Saved& get() {
            static Saved saved;
            return saved;
        }
    };
    static long& left() {
        static long n = 0;
        return n;
    }
    static bool take() {
        ++calls();
        if (left() <= 0)
            return false;
        --left();
        return true;
    }
    Saved saved_{};
};

// While alive, writes past `bytes` in any file fail (as on a full disk) instead of raising
// SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        saved_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, saved_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t saved_handler_{};
};

} // namespace ruzade_test
