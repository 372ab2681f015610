#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace Vudaviz {

// One named region of a profiler's tree. Times are microseconds.
struct RIZEDODIZA_API Profile {
    uint32_t iterations;
    double total;
    double start_time; // 0.0 until the first start
    double start_overhead;
    double maximum;
    Profile* parent;
    Profile* first_child;
    Profile* next_sibling;
    bool added;
    bool owned; // made by the profiler, released by delete_profile
    std::string name;

    Profile();
    explicit Profile(const char* name);
    void set_name(const char* name);
};

// Times nested regions, corrected for the clock's cost and for its own bookkeeping, and prints
// them as a tree. Takes no locks: one thread at a time.
class RIZEDODIZA_API Profiler {
public:
    static const int MAX_DEPTH = 200;

    Profiler();
    // Releases nothing: profiles go only through delete_profile.
    ~Profiler();

    void add_profile(Profile* profile);
    Profile* add_profile(const char* name);
    void start_profile(Profile& profile);
    // A null profile makes a new owned one named name; a given one is only timed.
    Profile* start_profile(const char* name, Profile* profile);
    void end_profile(Profile& profile);
    unsigned long get_iterations();
    void delete_profile(Profile* profile);

    void report(std::string& out);
    void report(FILE* stream);
    void report(const char* path);

    static Profiler profiler;
    // Cost of one clock read, microseconds.
    static double _timing_cost;

private:
    void link(Profile* profile);
    void unlink(Profile* profile);
    void report_profile(const Profile* profile, int level, std::string& out);

    Profile* _root;
    Profile* _stack[MAX_DEPTH];
    int32_t _depth;
    double _cost;
};

} // namespace Vudaviz
