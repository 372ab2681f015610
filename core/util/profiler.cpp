#include <rizedodiza/profiler.h>

#include <crvbase/platform.h>
#include <crvbase/vizi_snprintf.h>

namespace Vudaviz {

namespace {

// The difference of two consecutive clock readings; the least of a few such pairs, since a pair
// the thread was preempted between measures the preemption too, and every run timed afterwards
// would lose it (a loaded machine gave 4 ms for a read, and negative totals).
double measure_timing_cost() {
    double least = 0.0;
    for (int pair = 0; pair < 8; ++pair) {
        const double first = Platform::get_microsecond_time();
        const double cost = Platform::get_microsecond_time() - first;
        if (pair == 0 || cost < least)
            least = cost;
    }
    return least;
}

} // namespace

// Defined before the shared profiler, whose constructor measures the cost again.
double Profiler::_timing_cost = measure_timing_cost();
Profiler Profiler::profiler;

Profile::Profile()
    : iterations(0), total(0.0), start_time(0.0), start_overhead(0.0), maximum(0.0),
      parent(nullptr), first_child(nullptr), next_sibling(nullptr), added(false), owned(false) {}

Profile::Profile(const char* name) : Profile() {
    set_name(name);
}

void Profile::set_name(const char* text) {
    name = text ? text : "";
}

Profiler::Profiler() : _root(nullptr), _stack{}, _depth(0), _cost(0.0) {
    _timing_cost = measure_timing_cost();
}

Profiler::~Profiler() = default;

void Profiler::link(Profile* profile) {
    if (!_root) {
        _root = profile;
    } else {
        // With nothing running the stack has no entry to hang the profile on: it goes under
        // the root. Deeper than the stack reaches, under the deepest entry.
        const int index = _depth < MAX_DEPTH ? _depth : MAX_DEPTH - 1;
        Profile* parent = index > 0 && _stack[index] ? _stack[index] : _root;
        profile->parent = parent;
        profile->next_sibling = nullptr;
        Profile** end = &parent->first_child;
        while (*end)
            end = &(*end)->next_sibling;
        *end = profile;
    }
    profile->added = true;
}

void Profiler::add_profile(Profile* profile) {
    if (profile)
        link(profile);
}

Profile* Profiler::add_profile(const char* name) {
    Profile* profile = new Profile(name);
    profile->owned = true;
    link(profile);
    return profile;
}

void Profiler::start_profile(Profile& profile) {
    const double t0 = Platform::get_microsecond_time();
    if (!profile.added) {
        link(&profile);
        if (_depth + 1 < MAX_DEPTH)
            _stack[_depth + 1] = &profile;
    }
    ++_depth;
    const double t1 = Platform::get_microsecond_time();
    profile.start_time = t1;
    profile.start_overhead = t1 - t0;
}

Profile* Profiler::start_profile(const char* name, Profile* profile) {
    const double t0 = Platform::get_microsecond_time();
    if (!profile) {
        profile = add_profile(name);
        if (_depth + 1 < MAX_DEPTH)
            _stack[_depth + 1] = profile;
    }
    ++_depth;
    const double t1 = Platform::get_microsecond_time();
    profile->start_time = t1;
    profile->start_overhead = t1 - t0;
    return profile;
}

void Profiler::end_profile(Profile& profile) {
    const double t_end = Platform::get_microsecond_time();
    // An unmatched end must not drive the stack index below its start.
    if (_depth > 0)
        --_depth;
    if (profile.start_time == 0.0)
        return;
    ++profile.iterations;
    const double run = t_end - profile.start_time - _timing_cost;
    if (run > profile.maximum)
        profile.maximum = run;
    profile.total += run;
    const double t_after = Platform::get_microsecond_time();
    if (profile.parent) {
        const double overhead = 2.0 * _timing_cost + profile.start_overhead + (t_after - t_end);
        _cost += overhead;
        profile.parent->total -= overhead;
    }
}

unsigned long Profiler::get_iterations() {
    return _root ? _root->iterations : 0;
}

void Profiler::unlink(Profile* profile) {
    if (_root == profile)
        _root = nullptr;
    for (Profile*& entry : _stack)
        if (entry == profile)
            entry = nullptr;
    if (profile->parent) {
        for (Profile** link = &profile->parent->first_child; *link; link = &(*link)->next_sibling)
            if (*link == profile) {
                *link = profile->next_sibling;
                break;
            }
    }
}

void Profiler::delete_profile(Profile* profile) {
    if (!profile || !profile->owned)
        return;
    unlink(profile);
    Profile* child = profile->first_child;
    while (child) {
        Profile* next = child->next_sibling;
        // A child the caller owns stays alive, so it must not point at freed memory.
        child->parent = nullptr;
        child->next_sibling = nullptr;
        delete_profile(child);
        child = next;
    }
    delete profile;
}

void Profiler::report_profile(const Profile* profile, int level, std::string& out) {
    const double parent_total = profile->parent ? profile->parent->total : 0.0;
    const double percentage = parent_total == 0.0 ? 100.0 : profile->total * 100.0 / parent_total;
    const double mean = profile->iterations ? profile->total / profile->iterations : 0.0;
    char line[400];
    vizi_snprintf(line, sizeof line,
                  "%.2f%%:  %s (%.0f usec mean, %.0f usec max,  %d iter, %.0f usec total)\n",
                  percentage, profile->name.c_str(), mean, profile->maximum,
                  static_cast<int>(profile->iterations), profile->total);
    for (int i = 0; i < level; ++i)
        out += "  ";
    out += line;
    for (const Profile* child = profile->first_child; child; child = child->next_sibling)
        report_profile(child, level + 1, out);
}

void Profiler::report(std::string& out) {
    out += "[[[  Profiler Report  ]]]\n";
    if (_root)
        report_profile(_root, 0, out);
    char line[200];
    vizi_snprintf(line, sizeof line, "Profile cost: %.0f usec\n", _cost);
    out += line;
}

void Profiler::report(FILE* stream) {
    if (!stream)
        return;
    std::string text;
    report(text);
    std::fputs(text.c_str(), stream);
}

void Profiler::report(const char* path) {
    if (!path)
        return;
    FILE* file = std::fopen(path, "wt");
    if (!file)
        return;
    report(file);
    std::fclose(file);
}

} // namespace Vudaviz
