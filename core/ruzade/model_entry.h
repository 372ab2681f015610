#pragma once

#include <crvobjrec/ruzade_keypoint_list.h>

#include <ruzade/ruzade.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace Vudaviz {

class RuzAdeDatabaseImpl;
struct ModelEntry;

// One engine model of a front model. It is the engine model's user data, so that an engine
// match leads back to the front model.
struct GroupMembership {
    _VIZI_RuzadeModel* model = nullptr;
    ModelEntry* entry = nullptr;
    // Mask of the engine database the model lies in; 0 for the main database.
    uint32_t mask = 0;
    std::unique_ptr<GroupMembership> next;
};

// A trained model: a keypoint list under a label, with its number and group mask, and every
// engine model made of it.
struct ModelEntry {
    ModelEntry(std::string model_label, RuzAdeKeypointList* model_list, uint32_t model_number,
               uint32_t model_group, RuzAdeDatabaseImpl* owner_database)
        : label(std::move(model_label)), list(model_list), number(model_number),
          group_mask(model_group), owner(owner_database) {
        list->add_ref();
    }
    ~ModelEntry() {
        // A long chain is unlinked one by one rather than by recursive destruction.
        while (memberships)
            memberships = std::move(memberships->next);
        list->remove_ref();
    }
    ModelEntry(const ModelEntry&) = delete;
    ModelEntry& operator=(const ModelEntry&) = delete;

    // Makes a membership of the engine database of the given mask and pushes it on the list;
    // null without memory.
    GroupMembership* push_membership(uint32_t mask) {
        std::unique_ptr<GroupMembership> m(new (std::nothrow) GroupMembership);
        if (!m)
            return nullptr;
        m->entry = this;
        m->mask = mask;
        m->next = std::move(memberships);
        memberships = std::move(m);
        return memberships.get();
    }

    // Takes the model out of the engine database of every membership that the test selects
    // and frees those memberships.
    template <class Test> void leave_if(Test test) {
        std::unique_ptr<GroupMembership>* link = &memberships;
        while (*link) {
            GroupMembership* m = link->get();
            if (test(*m)) {
                if (m->model != nullptr)
                    VIZI_ruzade_database_remove(VIZI_ruzade_model_get_database(m->model), m->model);
                *link = std::move(m->next);
            } else {
                link = &m->next;
            }
        }
    }

    std::string label;
    RuzAdeKeypointList* list; // one reference held
    uint32_t number;
    uint32_t group_mask;
    RuzAdeDatabaseImpl* owner;
    std::unique_ptr<GroupMembership> memberships;
};

// The front model behind an engine model, or null.
inline ModelEntry* entry_of_engine_model(_VIZI_RuzadeModel* model) {
    auto* membership = static_cast<GroupMembership*>(VIZI_ruzade_model_get_user_data(model));
    return membership != nullptr ? membership->entry : nullptr;
}

} // namespace Vudaviz
