#include <crvbase/object.h>
#include <crvbase/platform.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

using namespace Vudaviz;

namespace {

class Probe : public ObjectImpl {
public:
    explicit Probe(ThreadSafety mode = THREAD_SAFETY_DEFAULT, int* destroyed = nullptr)
        : ObjectImpl(mode), _destroyed(destroyed) {}
    Probe(const Probe& other) = default;
    bool owns_mutex() const { return has_own_mutex(); }
    bool lock() { return maybe_lock(); }
    bool unlock() { return maybe_unlock(); }

    // A release made while the object is already going must not delete it a second time.
    unsigned int release_in_destructor = 1;

protected:
    ~Probe() override {
        if (_destroyed)
            ++*_destroyed;
        release_in_destructor = remove_ref();
    }

private:
    int* _destroyed;
};

TEST(ObjectImpl, CountsFromOneAndDeletesAtZeroExactlyOnce) {
    int destroyed = 0;
    auto* object = new Probe(ObjectImpl::THREAD_SAFETY_NONE, &destroyed);
    EXPECT_EQ(object->ref_count(), 1u);
    EXPECT_EQ(object->add_ref(), 2u);
    EXPECT_EQ(object->remove_ref(), 1u);
    EXPECT_EQ(destroyed, 0);
    // The destructor releases once more at count 0: that gives 0 and no second delete.
    EXPECT_EQ(object->remove_ref(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectImpl, EachModeCountsAndLocksAsItSays) {
    struct Case {
        ObjectImpl::ThreadSafety mode;
        bool own_mutex;
    } cases[] = {
        {ObjectImpl::THREAD_SAFETY_NONE, false},
        {ObjectImpl::THREAD_SAFETY_GLOBAL, false},
        {ObjectImpl::THREAD_SAFETY_PER_OBJECT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto* object = new Probe(c.mode);
        EXPECT_EQ(object->owns_mutex(), c.own_mutex);
        EXPECT_TRUE(object->lock());
        EXPECT_TRUE(object->unlock());
        EXPECT_EQ(object->remove_ref(), 0u);
    }
}

TEST(ObjectImpl, DefaultModeIsReadAtConstruction) {
    const auto saved = ObjectImpl::get_default_thread_safety();
    ObjectImpl::set_default_thread_safety(ObjectImpl::THREAD_SAFETY_DEFAULT);
    EXPECT_EQ(ObjectImpl::get_default_thread_safety(), ObjectImpl::THREAD_SAFETY_NONE);

    ObjectImpl::set_default_thread_safety(ObjectImpl::THREAD_SAFETY_PER_OBJECT);
    auto* per_object = new Probe();
    ObjectImpl::set_default_thread_safety(ObjectImpl::THREAD_SAFETY_NONE);
    auto* plain = new Probe();
    EXPECT_TRUE(per_object->owns_mutex());
    EXPECT_FALSE(plain->owns_mutex());
    per_object->remove_ref();
    plain->remove_ref();
    ObjectImpl::set_default_thread_safety(saved);
}

TEST(ObjectImpl, CopyTakesTheCountButGetsItsOwnMutex) {
    auto* original = new Probe(ObjectImpl::THREAD_SAFETY_PER_OBJECT);
    original->add_ref();
    auto* copy = new Probe(*original);
    EXPECT_EQ(copy->ref_count(), 2u);
    EXPECT_TRUE(copy->owns_mutex());
    // Each is released on its own; a shared mutex would be freed twice.
    original->remove_ref();
    original->remove_ref();
    copy->lock();
    copy->unlock();
    copy->remove_ref();
    copy->remove_ref();
}

TEST(ObjectImpl, LockedModesKeepTheCountUnderConcurrentUse) {
    for (auto mode : {ObjectImpl::THREAD_SAFETY_GLOBAL, ObjectImpl::THREAD_SAFETY_PER_OBJECT}) {
        auto* object = new Probe(mode);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([object] {
                for (int i = 0; i < 5000; ++i) {
                    object->add_ref();
                    object->remove_ref();
                }
            });
        }
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(object->ref_count(), 1u);
        object->remove_ref();
    }
}

TEST(ObjectImpl, BaseOffersNoInterfaceAndPrintsItsAddress) {
    auto* object = new Probe();
    void* out = &out;
    EXPECT_EQ(object->obtain_interface(0, "Vudaviz.IObject", &out), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(out, &out);

    std::ostringstream text;
    object->print(text);
    std::ostringstream expected;
    expected << "{IObject " << std::hex << static_cast<const void*>(static_cast<IObject*>(object))
             << "}";
    EXPECT_EQ(text.str(), expected.str());
    EXPECT_TRUE(text.flags() & std::ios::hex);
    object->remove_ref();
}

TEST(ResultCode, NamesAndSentencesComeFromTheTable) {
    struct Case {
        long code;
        const char* name;
        const char* sentence;
    } cases[] = {
        {0, "RESULT_SUCCESS", "Successful result."},
        {9, "RESULT_NOT_IMPLEMENTED", "This message is not implemented. Please try again later."},
        {20, "RESULT_ACQUISITION_ERROR", "Some abstract resource could not be acquired."},
        {27, "RESULT_UNSUPPORTED_FORMAT", "Format not supported"},
        {28, "UNKNOWN_RESULT_CODE???", "Unknown result code; internal error???"},
        {-1, "UNKNOWN_RESULT_CODE???", "Unknown result code; internal error???"},
    };
    for (const Case& c : cases) {
        const auto code = static_cast<ResultCode>(static_cast<unsigned long>(c.code));
        EXPECT_STREQ(result_code_get_name(code), c.name) << c.code;
        EXPECT_STREQ(result_code_get_str(code), c.sentence) << c.code;
    }
}

TEST(ResultCode, EveryCodeOfTheTableHasItsOwnName) {
    for (unsigned long code = 0; code <= 27; ++code) {
        const char* name = result_code_get_name(static_cast<ResultCode>(code));
        EXPECT_STRNE(name, "UNKNOWN_RESULT_CODE???") << code;
        EXPECT_EQ(std::string(name).rfind("RESULT_", 0), 0u) << code;
    }
}

} // namespace
