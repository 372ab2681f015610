#pragma once

// Lets a test that runs as the super-user meet file permissions as any other user does: while
// the object lives, the calling thread does without its capabilities to override them, so a
// folder without write permission refuses new files to it as well. For other users it changes
// nothing.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

class ObeyFilePermissions {
public:
    ObeyFilePermissions() {
        m_header = {_LINUX_CAPABILITY_VERSION_3, 0};
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            std::abort();
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        if (syscall(SYS_capset, &m_header, lowered) != 0)
            std::abort();
    }
    ~ObeyFilePermissions() { syscall(SYS_capset, &m_header, m_saved); }
    ObeyFilePermissions(const ObeyFilePermissions&) = delete;
    ObeyFilePermissions& operator=(const ObeyFilePermissions&) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
};
