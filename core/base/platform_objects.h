#pragma once

// The platform objects behind IThread, IMutex, IConditionVariable and ISharedLibrary, on POSIX
// threads and the dynamic loader.

#include <crvbase/platform.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <string>

namespace Vudaviz {

// Whether the calling thread was started through Platform::create_thread, so that a stop can be
// asked of it.
bool current_thread_is_stoppable();

// The moment that many milliseconds from now on the given clock.
timespec deadline_after(clockid_t clock, unsigned long milliseconds);

class Win32Thread : public IThread {
public:
    Win32Thread(ThreadStartRoutine routine, void* argument);
    Win32Thread(const Win32Thread&) = delete;
    Win32Thread& operator=(const Win32Thread&) = delete;
    // Neither stops nor waits for the thread.
    ~Win32Thread() override;

    unsigned long get_id() const override;
    bool start() override;
    bool stop() override;
    bool wait_for_exit(unsigned long milliseconds) override;

private:
    static void* trampoline(void* block);
    void forget_thread();

    std::shared_ptr<std::atomic<bool>> _stop_requested;

    pthread_t _handle{};
    bool _has_handle = false;
    unsigned long _id = 0;
    bool _running = false;
    ThreadStartRoutine _routine;
    void* _argument;
};

class CRVBASE_API Win32Mutex : public IMutex {
public:
    // Result (when given) receives RESULT_SUCCESS or RESULT_SYSTEM_ERROR.
    explicit Win32Mutex(bool initially_owned = false, unsigned long* result = nullptr);
    Win32Mutex(const Win32Mutex&) = delete;
    Win32Mutex& operator=(const Win32Mutex&) = delete;
    ~Win32Mutex() override;

    bool acquire() override;
    bool release() override;
    bool is_acquired() const override;
    bool is_valid() const { return _valid; }

private:
    pthread_mutex_t _mutex;
    bool _valid = false;
    std::atomic<bool> _held{false};
    // Holder and depth are written only by the holding thread, before it unlocks, so that a
    // release never touches the object after another thread may have taken (and freed) it.
    std::atomic<pthread_t> _owner{};
    unsigned int _depth = 0;
};

class CRVBASE_API Win32ConditionVariable : public IConditionVariable {
public:
    Win32ConditionVariable();
    Win32ConditionVariable(const Win32ConditionVariable&) = delete;
    Win32ConditionVariable& operator=(const Win32ConditionVariable&) = delete;
    ~Win32ConditionVariable() override;

    bool acquire() override { return lock_mutex(); }
    bool release() override { return unlock_mutex(); }
    bool is_acquired() const override { return _mutex.is_acquired(); }
    bool wait(unsigned long milliseconds, bool flag) override;
    bool signal() override;
    bool broadcast() override;
    bool lock_mutex() override { return _mutex.acquire(); }
    bool unlock_mutex() override { return _mutex.release(); }

    // Threads waiting now (for tests and diagnostics).
    int32_t waiter_count() const;

private:
    // One per waiting thread, on its stack, queued in arrival order.
    struct Waiter {
        bool signalled = false;
        Waiter* next = nullptr;
    };

    Win32Mutex _mutex;
    mutable pthread_mutex_t _count_lock;
    pthread_cond_t _event;
    Waiter* _first = nullptr;
    Waiter* _last = nullptr;
    int32_t _waiters = 0;
};

class CRVBASE_API Win32SharedLibrary : public ISharedLibrary {
public:
    Win32SharedLibrary() = default;
    Win32SharedLibrary(const Win32SharedLibrary&) = delete;
    Win32SharedLibrary& operator=(const Win32SharedLibrary&) = delete;

    unsigned int add_ref() override;
    unsigned int remove_ref() override;
    unsigned int ref_count() override;
    unsigned long obtain_interface(unsigned long unused, const char* iid, void** out) override;

    const char* get_name() const override { return _name.c_str(); }
    unsigned long get_symbol(const char* name, void** out) const override;
    unsigned long set_name(const char* name) override;
    void clear_search_path() override { _search_path.clear(); }
    unsigned long add_search_path(const char* directory) override;
    bool is_loaded() const override { return _module != nullptr; }
    unsigned long load() override { return basic_load(_name.c_str()); }
    unsigned long unload() override;

    // The file name a library name maps to: "X.dll" -> "libX.so", "X" -> "libX.so".
    static std::string file_name_for(const std::string& name);

protected:
    ~Win32SharedLibrary() override;

private:
    unsigned long basic_load(const char* name);

    uint32_t _ref_count = 1;
    std::string _name;
    std::string _search_path;
    void* _module = nullptr;
};

} // namespace Vudaviz
