// Pool memory with tags: every block is accounted by tag and serial number, so a host can report
// the blocks a device left behind, and any allocation can be made to fail.
#include "core.h"
#include "platform/kernel/host.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>

namespace {

struct BlockInfo {
    ULONG tag;
    size_t size;
    POOL_TYPE type;
    uint64_t serial;
};

struct Pool {
    std::mutex lock;
    std::unordered_map<void*, BlockInfo> blocks;
    std::map<ULONG, kernel_host::PoolTagCounts> counts;
    uint64_t next_serial = 1;
    int fail_countdown = 0;
    ULONG fail_tag = 0;
    std::function<void(const std::vector<kernel_host::PoolBlock>&)> leak_handler;
};

Pool& P() {
    static Pool* pool = new Pool;
    return *pool;
}

} // namespace

extern "C" {

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag) {
    if (type == PagedPool)
        kernel_core::RequireBelowDispatch("ExAllocatePoolWithTag(PagedPool)");
    Pool& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.fail_countdown > 0 && (p.fail_tag == 0 || p.fail_tag == tag)) {
        if (--p.fail_countdown == 0)
            return nullptr;
    }
    // Pool blocks are 16-byte aligned on 64-bit Windows; never hand out a null for size 0.
    void* block = std::aligned_alloc(16, (size + 15) / 16 * 16 + (size == 0 ? 16 : 0));
    if (!block)
        return nullptr;
    p.blocks[block] = BlockInfo{tag, size, type, p.next_serial++};
    auto& c = p.counts[tag];
    ++c.allocations;
    ++c.live_blocks;
    c.live_bytes += size;
    c.peak_bytes = std::max(c.peak_bytes, c.live_bytes);
    return block;
}

PVOID ExAllocatePool(POOL_TYPE type, SIZE_T size) {
    return ExAllocatePoolWithTag(type, size, 0x20656E6F); // "None"
}

void ExFreePool(PVOID block) {
    Pool& p = P();
    {
        std::lock_guard<std::mutex> guard(p.lock);
        auto it = p.blocks.find(block);
        if (it == p.blocks.end())
            kernel_core::BugCheck("BAD_POOL_CALLER", "ExFreePool of a block the pool never gave");
        if (it->second.type == PagedPool && KeGetCurrentIrql() >= DISPATCH_LEVEL)
            kernel_core::BugCheck("IRQL_NOT_LESS_OR_EQUAL", "paged pool freed at DISPATCH_LEVEL");
        auto& c = p.counts[it->second.tag];
        --c.live_blocks;
        c.live_bytes -= it->second.size;
        p.blocks.erase(it);
    }
    std::free(block);
}

void ExFreePoolWithTag(PVOID block, ULONG) {
    ExFreePool(block);
}

} // extern "C"

namespace kernel_host {

uint64_t PoolMark() {
    std::lock_guard<std::mutex> guard(P().lock);
    return P().next_serial;
}

std::vector<PoolBlock> PoolBlocksSince(uint64_t mark) {
    Pool& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    std::vector<PoolBlock> result;
    for (const auto& [address, info] : p.blocks) {
        if (info.serial >= mark)
            result.push_back(PoolBlock{info.tag, info.size, info.type, info.serial});
    }
    std::sort(result.begin(), result.end(),
              [](const PoolBlock& a, const PoolBlock& b) { return a.serial < b.serial; });
    return result;
}

PoolTagCounts PoolCountsForTag(ULONG tag) {
    std::lock_guard<std::mutex> guard(P().lock);
    auto it = P().counts.find(tag);
    return it == P().counts.end() ? PoolTagCounts{} : it->second;
}

void FailPoolAllocation(int nth, ULONG tag) {
    std::lock_guard<std::mutex> guard(P().lock);
    P().fail_countdown = nth;
    P().fail_tag = tag;
}

std::string TagText(ULONG tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return text;
}

std::string DescribeBlocks(const std::vector<PoolBlock>& blocks) {
    std::string text;
    for (const auto& b : blocks) {
        text +=
            "pool block left: tag '" + TagText(b.tag) + "' " + std::to_string(b.size) + " bytes\n";
    }
    return text;
}

void SetPoolLeakHandler(std::function<void(const std::vector<PoolBlock>&)> handler) {
    std::lock_guard<std::mutex> guard(P().lock);
    P().leak_handler = std::move(handler);
}

void ReportPoolLeaks(const std::vector<PoolBlock>& blocks) {
    if (blocks.empty())
        return;
    std::function<void(const std::vector<PoolBlock>&)> handler;
    {
        std::lock_guard<std::mutex> guard(P().lock);
        handler = P().leak_handler;
    }
    if (handler)
        handler(blocks);
    else
        std::fputs(DescribeBlocks(blocks).c_str(), stderr);
}

} // namespace kernel_host
