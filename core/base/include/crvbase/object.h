#pragma once

#include <crvbase/result_code.h>

#include <cstdint>
#include <ostream>

namespace Vudaviz {

class IMutex;

// Root interface of every shared object of the core libraries.
class CRVBASE_API IObject {
public:
    IObject() = default;
    IObject(const IObject&) = default;
    IObject& operator=(const IObject&) = default;
    virtual ~IObject() = default;

    virtual unsigned int add_ref() = 0;
    // Deletes the object when the count reaches 0 and then returns 0.
    virtual unsigned int remove_ref() = 0;
    virtual unsigned int ref_count() = 0;
    // On success *out is the object as the interface named by iid, with one reference added.
    virtual unsigned long obtain_interface(unsigned long unused, const char* iid, void** out) = 0;
    // Writes "{IObject <address in hex>}" and leaves the stream in hexadecimal.
    virtual void print(std::ostream& os) const;
};

// Reference-counted base implementation with a selectable locking mode.
class CRVBASE_API ObjectImpl : public IObject {
public:
    enum ThreadSafety {
        THREAD_SAFETY_DEFAULT = 0,
        THREAD_SAFETY_NONE = 1,
        THREAD_SAFETY_GLOBAL = 2,
        THREAD_SAFETY_PER_OBJECT = 3,
    };

    explicit ObjectImpl(ThreadSafety mode = THREAD_SAFETY_DEFAULT);
    // A copy takes over the count and mode as they stand but gets a mutex of its own.
    ObjectImpl(const ObjectImpl& other);
    ObjectImpl& operator=(const ObjectImpl& other);

    unsigned int add_ref() override;
    unsigned int remove_ref() override;
    unsigned int ref_count() override;
    unsigned long obtain_interface(unsigned long unused, const char* iid, void** out) override;

    // THREAD_SAFETY_DEFAULT stores THREAD_SAFETY_NONE; affects objects constructed afterwards.
    static void set_default_thread_safety(ThreadSafety mode);
    static ThreadSafety get_default_thread_safety();

    static ThreadSafety _default_thread_safety;

protected:
    virtual ~ObjectImpl();

    // The lock of the object's mode, for derived classes that guard their own state with it.
    bool maybe_lock();
    bool maybe_unlock();

    // Whether this object owns a mutex of its own (mode THREAD_SAFETY_PER_OBJECT).
    bool has_own_mutex() const { return _lock != nullptr; }

private:
    uint32_t _ref_count;
    IMutex* _lock;
    ThreadSafety _mode;
};

// One-method interface run by threads and queues.
class CRVBASE_API IRunnable {
public:
    IRunnable() = default;
    IRunnable(const IRunnable&) = default;
    IRunnable& operator=(const IRunnable&) = default;
    virtual unsigned long run() = 0;
    virtual ~IRunnable() = default;
};

} // namespace Vudaviz
