// Keypoint records: pooled allocation, reference counts, descriptor distance and magnitude.
#include "engine_internal.h"

void keypoint_ref(_VIZI_RuzadeKeypoint* kp) {
    RuzadeLockGuard guard(&keypoint_ref_lock);
    ++kp->ref_count;
}

void keypoint_unref_locked(_VIZI_RuzadeKeypoint* kp) {
    if (--kp->ref_count == 0)
        _VIZI_ruzade_keypoint_free(kp);
}

void keypoint_unref(_VIZI_RuzadeKeypoint* kp) {
    RuzadeLockGuard guard(&keypoint_ref_lock);
    keypoint_unref_locked(kp);
}

extern "C" {

_VIZI_RuzadeKeypoint* VIZI_ruzade_keypoint_alloc(_VIZI_RuzadeKeypointType type) {
    if (type >= kKeypointTypeCount)
        return nullptr;
    auto* kp = static_cast<_VIZI_RuzadeKeypoint*>(pool_alloc(&keypoint_pools[type]));
    if (kp == nullptr)
        return nullptr;
    kp->ref_count = 1;
    kp->type = type;
    return kp;
}

void _VIZI_ruzade_keypoint_free(_VIZI_RuzadeKeypoint* keypoint) {
    if (keypoint == nullptr || keypoint->type >= kKeypointTypeCount)
        return;
    pool_release(&keypoint_pools[keypoint->type], keypoint);
}

uint32_t VIZI_ruzade_keypoints_distance(const _VIZI_RuzadeKeypoint* a,
                                        const _VIZI_RuzadeKeypoint* b) {
    // The first engine call of a process may be this one.
    kernel_table_init();
    switch (a->type) {
    case 1:
        return kernel_sqdist_128(a->descriptor, b->descriptor);
    case 2:
        return kernel_sqdist_36(a->descriptor, b->descriptor);
    default:
        return kernel_sqdist_n(a->descriptor, b->descriptor, keypoint_descriptor_length(a->type));
    }
}

void VIZI_ruzade_keypoint_refresh_mag_squared(_VIZI_RuzadeKeypoint* keypoint) {
    const uint32_t length = keypoint_descriptor_length(keypoint->type);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i)
        sum += uint32_t(keypoint->descriptor[i]) * keypoint->descriptor[i];
    *keypoint_magnitude(keypoint) = sum;
}

} // extern "C"
