// Match lists and keypoint lists written out as text that does not depend on addresses, for tests
// that compare runs bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "database_internal.h"
#include "engine_internal.h"

namespace ruzade_test {

// Names of keypoints and merge entries by their places: "m<model>.<place>" for model keys,
// "q<place>" for query keys, "e<model>.<place>" for merge entries.
struct Names {
    std::map<const void*, std::string> of;
    void add_list(const _VIZI_RuzadeKeypointList* list, const std::string& prefix) {
        int i = 0;
        for (auto* e = list->first; e; e = e->next, ++i)
            of[e->keypoint] = prefix + std::to_string(i);
    }
    // Every model's keys and merge entries, models numbered from 1 in chain order.
    void add_database(const _VIZI_RuzadeDatabase* db) {
        int m = 1;
        for (const _VIZI_RuzadeModel* model = db->first; model; model = model->next, ++m) {
            add_list(model->keypoints, "m" + std::to_string(m) + ".");
            for (uint32_t i = 0; model->merge_entries && i < model->keypoints->count; ++i)
                of[&model->merge_entries[i]] = "e" + std::to_string(m) + "." + std::to_string(i);
        }
    }
    std::string operator()(const void* p) const {
        if (!p)
            return "-";
        auto it = of.find(p);
        return it == of.end() ? "?" : it->second;
    }
};

// Every merge entry's links, one line per key.
inline std::string describe_groups(const _VIZI_RuzadeDatabase* db, const Names& names) {
    std::string s;
    for (const _VIZI_RuzadeModel* model = db->first; model; model = model->next)
        for (uint32_t i = 0; model->merge_entries && i < model->keypoints->count; ++i) {
            const _VIZI_RuzadeMergeEntry& e = model->merge_entries[i];
            s += names(e.head) + " " + names(e.next) + " " + names(e.prev) + "\n";
        }
    return s;
}

// Everything a match list says, floats bit for bit; the model by its user datum.
inline std::string describe(const _VIZI_RuzadeMatchList* m, const Names& names) {
    std::string s;
    auto add_float = [&](float f) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " %a", double(f));
        s += buf;
    };
    for (; m; m = m->next) {
        s += "model " + std::to_string(reinterpret_cast<uintptr_t>(m->model->user_data)) + " pairs";
        for (uint32_t i = 0; i < m->num_pairs; ++i)
            s += " " + names(m->pairs[i].query) + "=" + names(m->pairs[i].model);
        s += "\n residual";
        add_float(m->residual);
        s += " pose";
        for (float f : m->pose)
            add_float(f);
        s += " centre";
        add_float(m->center_x);
        add_float(m->center_y);
        s += " outline";
        for (float f : m->outline)
            add_float(f);
        s += " probability";
        add_float(m->probability);
        s += " condition";
        add_float(m->condition);
        s += " votes " + std::to_string(m->votes) + " flags " + std::to_string(m->flags) +
             " group " + std::to_string(m->user[0]) + "\n";
    }
    return s;
}

// Every field the finder sets, bit for bit, one string per keypoint in list order (the reserved
// bytes are not set).
inline std::vector<std::string> keypoint_fields(const _VIZI_RuzadeKeypointList* list) {
    std::vector<std::string> out;
    if (!list)
        return out;
    for (const _VIZI_RuzadeKeypointListEntry* e = list->first; e; e = e->next) {
        const _VIZI_RuzadeKeypoint* kp = e->keypoint;
        const auto* base = reinterpret_cast<const char*>(kp);
        const uint32_t length = keypoint_descriptor_length(kp->type);
        std::string s(base + offsetof(_VIZI_RuzadeKeypoint, x),
                      offsetof(_VIZI_RuzadeKeypoint, reserved_pad) -
                          offsetof(_VIZI_RuzadeKeypoint, x));
        s.append(reinterpret_cast<const char*>(&kp->dip), sizeof kp->dip);
        s.append(reinterpret_cast<const char*>(kp->descriptor),
                 descriptor_magnitude_offset(length) + 4);
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace ruzade_test
