#pragma once

#include <crvbase/acquirable.h>
#include <crvbase/object.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Vudaviz {

// The time-out that never expires.
CRVBASE_API extern const unsigned long VIZI_INFINITE;

class CRVBASE_API IThread {
public:
    virtual ~IThread() = default;
    virtual unsigned long get_id() const = 0;
    virtual bool start() = 0;
    // Asks a running thread to end (see Platform::stop_requested) and waits up to five seconds
    // for it; true when it ended. A thread is never torn down from outside, since it could be
    // holding locks.
    virtual bool stop() = 0;
    virtual bool wait_for_exit(unsigned long milliseconds) = 0;
};

// A recursive lock.
class CRVBASE_API IMutex : public IAcquirable {
public:
    bool acquire() override = 0;
    bool release() override = 0;
    bool is_acquired() const override = 0;
    virtual ~IMutex() = default;
};

// A condition with its own recursive mutex; signal wakes one waiter, broadcast all waiters.
class CRVBASE_API IConditionVariable : public IAcquirable {
public:
    bool acquire() override = 0;
    bool release() override = 0;
    bool is_acquired() const override = 0;
    virtual ~IConditionVariable() = default;
    // With flag false the caller holds the mutex before and after the call; with flag true
    // the mutex is taken first and not held on return. True when signalled, false on time-out.
    virtual bool wait(unsigned long milliseconds, bool flag) = 0;
    virtual bool signal() = 0;
    virtual bool broadcast() = 0;
    virtual bool lock_mutex() = 0;
    virtual bool unlock_mutex() = 0;
};

class CRVBASE_API ISharedLibrary : public IObject {
public:
    static const char* const INTERFACE_ID;

    virtual const char* get_name() const = 0;
    virtual unsigned long get_symbol(const char* name, void** out) const = 0;
    virtual unsigned long set_name(const char* name) = 0;
    virtual void clear_search_path() = 0;
    virtual unsigned long add_search_path(const char* directory) = 0;
    virtual bool is_loaded() const = 0;
    virtual unsigned long load() = 0;
    virtual unsigned long unload() = 0;
};

// The thread start routine.
typedef unsigned int (*ThreadStartRoutine)(void* argument);

// Static operations through which the core libraries reach the operating system.
class CRVBASE_API Platform {
public:
    enum SystemProperty {
        INSTALL_ROOT = 0,
        CONFIG_PATH = 1,
        DATA_PATH = 2,
        AUDIO_PATH = 3,
        IMAGES_PATH = 4,
        FACES_PATH = 5,
        MODELSETS_PATH = 6,
        SLAM_LANDMARK_PATH = 7,
    };

    virtual ~Platform() = default;

    // Factories: new objects owned by the caller (shared libraries are released with
    // remove_ref), or null.
    static IThread* create_thread(ThreadStartRoutine routine, void* argument, bool unused);
    static IMutex* create_mutex(bool unused);
    static IConditionVariable* create_condition_variable();
    static ISharedLibrary* create_shared_library();

    // Time and process.
    static double get_timestamp();
    static unsigned long get_millisecond_time();
    static double get_microsecond_time();
    static void millisecond_sleep(unsigned long milliseconds);
    static unsigned long get_current_process_id();
    static unsigned long get_current_thread_id();
    static unsigned long kill(int process);
    // True on a thread started through create_thread whose stop has been asked for; a thread
    // routine that can be stopped polls it. On such a thread millisecond_sleep ends early once
    // the stop is asked for.
    static bool stop_requested();

    // Console.
    static bool input_ready(FILE* stream);
    static char get_char();
    static bool get_line(std::string* line);

    // Delimiters.
    static const char* get_line_delimiter();
    static const char* get_path_delimiter();
    static const char* get_search_path_delimiter();

    // Paths and files.
    static bool is_absolute_path(const char* path);
    static bool make_absolute_path(const char* path, std::string* out);
    static unsigned long get_current_directory(std::string* out);
    static unsigned long mkdir(const char* path, int mode);
    static unsigned long file_exists(const char* path);
    static unsigned long directory_exists(const char* path);
    static unsigned long get_file_list(const char* dir, const char* pattern,
                                       std::vector<std::string>* out);
    static unsigned long get_dir_list(const char* dir, std::vector<std::string>* out);

    // The folder the running program lies in, which is its installation: the built-in places of
    // the system properties, the configuration and data folders, lie under it. Found when the
    // process runs (so a copied program folder finds its own files and no build machine's path
    // is built in); "." when the program's file cannot be read.
    static const char* get_installation_folder();

    // Search paths and system properties.
    static unsigned long find_file(std::string search_path, const char* name, std::string* out);
    static unsigned long get_seq_path(std::string& search_path, int index, std::string* out);
    static unsigned long get_first_path(std::string& search_path, std::string* out);
    static unsigned long get_system_property(SystemProperty property, std::string* out);
    static unsigned long find_system_file(SystemProperty property, const char* name,
                                          std::string* out);
    static unsigned long find_system_or_regular_file(SystemProperty property, const char* path,
                                                     std::string* out);
    static void find_place_to_write(SystemProperty property, const char* name, std::string* out);
};

} // namespace Vudaviz
