#include <crvbase/acquirable.h>
#include <crvbase/platform.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace Vudaviz;

namespace {

// A lock that records how it is used and can be told to refuse.
class RecordingLock : public IAcquirable {
public:
    bool acquire() override {
        ++acquires;
        return grant;
    }
    bool release() override {
        ++releases;
        return true;
    }
    bool is_acquired() const override { return false; }
    bool grant = true;
    int acquires = 0;
    int releases = 0;
};

TEST(AcquirableLock, ReleasesOnlyWhatItHolds) {
    {
        RecordingLock target;
        target.grant = false;
        { AcquirableLock lock(target); }
        EXPECT_EQ(target.acquires, 1);
        EXPECT_EQ(target.releases, 0) << "a refused acquire is not given back";
    }
    {
        RecordingLock target;
        AcquirableLock lock(target);
        EXPECT_TRUE(lock.acquire()) << "already held";
        EXPECT_EQ(target.acquires, 1);
        EXPECT_TRUE(lock.release());
        EXPECT_FALSE(lock.release());
        EXPECT_EQ(target.releases, 1);
    }
}

TEST(ObjectRegistry, KeepsTheFirstObjectOfAName) {
    ObjectRegistry<int> registry;
    EXPECT_TRUE(registry.is_ok());
    EXPECT_EQ(registry.register_object("reader.bmp", 1), RESULT_SUCCESS);
    EXPECT_EQ(registry.register_object("reader.bmp", 2), RESULT_ALREADY_EXISTS);
    int found = 0;
    EXPECT_EQ(registry.find_object("reader.bmp", &found), RESULT_SUCCESS);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(registry.find_object("reader.png", &found), RESULT_NOT_FOUND);
    EXPECT_EQ(registry.unregister_object("reader.bmp"), RESULT_SUCCESS);
    EXPECT_EQ(registry.register_object("reader.bmp", 2), RESULT_SUCCESS);
}

TEST(RegistrationTable, IssuesNumbersFromOneAndNeverReusesThem) {
    RegistrationTable<std::string> table;
    unsigned long numbers[3] = {};
    for (unsigned long& n : numbers)
        EXPECT_EQ(table.register_entry("callback", &n), RESULT_SUCCESS);
    EXPECT_EQ(numbers[0], 1u);
    EXPECT_EQ(numbers[1], 2u);
    EXPECT_EQ(numbers[2], 3u);
    EXPECT_EQ(table.unregister_entry(3), RESULT_SUCCESS);
    unsigned long next = 0;
    table.register_entry("again", &next);
    EXPECT_EQ(next, 4u);
    EXPECT_EQ(table.size(), 3u);
}

TEST(AcquirableMap, CallerMayHoldTheMapAroundSeveralOperations) {
    AcquirableMap<std::string, int> map;
    std::atomic<bool> inserted{false};
    {
        AcquirableLock lock(map);
        // The lock is recursive: the map's own operations work while the caller holds it.
        EXPECT_EQ(map.insert("a", 1), RESULT_SUCCESS);
        std::thread other([&] {
            map.insert("b", 2);
            inserted = true;
        });
        // Nothing shows that a thread waits for the lock but that it has not gone on.
        Platform::millisecond_sleep(50);
        EXPECT_FALSE(inserted) << "another thread waits for the holder";
        EXPECT_EQ(map.get_map().size(), 1u);
        lock.release();
        other.join();
    }
    EXPECT_TRUE(inserted);
    EXPECT_EQ(map.size(), 2u);
}

TEST(AcquirableImpl, CopiesHaveIndependentLocks) {
    AcquirableMap<int, int> original;
    original.insert(1, 1);
    AcquirableMap<int, int> copy(original);
    EXPECT_EQ(copy.size(), 1u);
    AcquirableLock hold(original);
    std::thread other([&] { EXPECT_EQ(copy.insert(2, 2), RESULT_SUCCESS); });
    other.join();
}

} // namespace
