// What the program (or a test) that hosts the kernel services controls: the clock, the pool's
// accounting and failures, the folder behind \SystemRoot, and waiting until queued work has run.
#pragma once

#include "platform/kernel/wdm.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kernel_host {

// --- clock ----------------------------------------------------------------------------------
// The clock is real by default. A virtual clock stands still until AdvanceClock moves it; moving
// it fires the timers that fall due on the way, in order, each with its DPC run before the next
// one fires, and ends the timed waits whose time has come.
PLATFORM_KERNEL_API void UseVirtualClock();
PLATFORM_KERNEL_API void UseRealClock();
PLATFORM_KERNEL_API bool ClockIsVirtual();
// 100 ns units
PLATFORM_KERNEL_API void AdvanceClock(int64_t interval);
inline void AdvanceClockMs(int64_t ms) {
    AdvanceClock(ms * 10000);
}
// On the calling thread only: a timed wait that nothing has satisfied moves the virtual clock
// to its end at once (as AdvanceClock does), so code a test calls directly can sleep and poll
// without another thread driving the clock. Other threads' waits are unchanged.
PLATFORM_KERNEL_API void AdvanceClockOnWaits(bool on);
// Number of threads now blocked in a timed wait or delay (lets a test know a thread has reached
// its wait before it moves the clock).
PLATFORM_KERNEL_API int TimedWaiters();
// Waits (in real time, bounded) until at least `count` threads are in a timed wait.
PLATFORM_KERNEL_API bool WaitForTimedWaiters(int count, int real_ms_limit = 5000);

// Returns when no DPC and no work item is queued or running.
PLATFORM_KERNEL_API void WaitUntilIdle();

// --- pool -----------------------------------------------------------------------------------
struct PoolBlock {
    ULONG tag;
    size_t size;
    POOL_TYPE type;
    uint64_t serial;
};
struct PoolTagCounts {
    uint64_t allocations = 0; // successful allocations so far
    uint64_t live_blocks = 0;
    uint64_t live_bytes = 0;
    uint64_t peak_bytes = 0;
};
// Serial number the next allocation will get: blocks allocated from here on are "since" it.
PLATFORM_KERNEL_API uint64_t PoolMark();
PLATFORM_KERNEL_API std::vector<PoolBlock> PoolBlocksSince(uint64_t mark);
PLATFORM_KERNEL_API PoolTagCounts PoolCountsForTag(ULONG tag);
// The nth allocation from now (1 = the next one) fails; 0 turns failure off. With a tag, only
// allocations of that tag count.
PLATFORM_KERNEL_API void FailPoolAllocation(int nth, ULONG tag = 0);
// "Wdm " for the tag 0x206D6457 as the pool tools print it.
PLATFORM_KERNEL_API std::string TagText(ULONG tag);
// "pool block left: tag 'Wdm ' 37 bytes" for each block.
PLATFORM_KERNEL_API std::string DescribeBlocks(const std::vector<PoolBlock>& blocks);
// Called with the blocks a device left when it is removed; the default prints them.
PLATFORM_KERNEL_API void SetPoolLeakHandler(std::function<void(const std::vector<PoolBlock>&)>);
PLATFORM_KERNEL_API void ReportPoolLeaks(const std::vector<PoolBlock>& blocks);

// --- floating point -------------------------------------------------------------------------
PLATFORM_KERNEL_API void FailFloatingPointSave(bool fail);

// --- files ----------------------------------------------------------------------------------
// The folder that \SystemRoot names.
PLATFORM_KERNEL_API void SetSystemRoot(const std::string& folder);
PLATFORM_KERNEL_API std::string SystemRoot();
// The native path for a kernel file name (\SystemRoot\System32\VGA.raw), or "" when the name
// lies outside \SystemRoot.
PLATFORM_KERNEL_API std::string NativeFilePath(const std::u16string& kernel_name);

// --- WDM version ------------------------------------------------------------------------------
PLATFORM_KERNEL_API void SetWdmVersion(int major, int minor);

// --- text -----------------------------------------------------------------------------------
PLATFORM_KERNEL_API std::u16string Utf16(const std::string& text);
PLATFORM_KERNEL_API std::string Utf8(const std::u16string& text);

} // namespace kernel_host
