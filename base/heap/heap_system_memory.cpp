// System memory of the heaps' regions. A released region goes into a cache
// instead of straight back to the system, and the next region of the same
// size takes it from there: a large document read, freed and read again
// then costs no system call and no page fault per region. Cached memory
// goes back to the system once it has waited a while unused, and whenever
// the cache would pass its limit. Which regions a heap holds, and when it
// lets one go, does not change: only what happens to the pages afterwards.
// Pages new from the system are zero; cached ones are not, and the caller
// learns which it got.
#include <mutex>

#include "base/heap/heap_internal.h"
#include "base/platform/platform.h"

namespace nbx::heap {

namespace {

constexpr int kBins = 16;                               // region sizes kept apart
constexpr std::size_t kLargestCached = 64u << 20;       // bytes of one region
constexpr std::size_t kCacheLimit = 256u << 20;         // bytes in all
constexpr std::uint64_t kKeepNanoseconds = 2000000000;  // unused this long: released
constexpr int kReleasesPerCall = 16;                    // bounds the work of one call

// Lies in the first bytes of the cached memory itself.
struct Cached {
    Cached* newer;
    Cached* older;
    std::uint64_t cachedAt;
};

struct Bin {
    std::size_t size;
    Cached* newest;
    Cached* oldest;
    std::size_t count;
};

std::mutex g_lock;
Bin g_bins[kBins];
std::size_t g_cachedBytes = 0;

struct Expired {
    void* pages[kReleasesPerCall];
    std::size_t sizes[kReleasesPerCall];
    int count = 0;

    bool Full() const { return count == kReleasesPerCall; }
    void Add(void* pages, std::size_t size) {
        this->pages[count] = pages;
        sizes[count++] = size;
    }
    // Outside the lock: a system release can be slow.
    void Release() {
        for (int i = 0; i < count; ++i)
            platform::FreePages(pages[i], sizes[i]);
    }
};

Cached* TakeOldest(Bin& bin) {
    Cached* oldest = bin.oldest;
    bin.oldest = oldest->newer;
    if (bin.oldest) {
        bin.oldest->older = nullptr;
    } else {
        bin.newest = nullptr;
    }
    --bin.count;
    g_cachedBytes -= bin.size;
    return oldest;
}

Cached* TakeNewest(Bin& bin) {
    Cached* newest = bin.newest;
    bin.newest = newest->older;
    if (bin.newest) {
        bin.newest->newer = nullptr;
    } else {
        bin.oldest = nullptr;
    }
    --bin.count;
    g_cachedBytes -= bin.size;
    return newest;
}

void ExpireLocked(std::uint64_t now, Expired& expired) {
    for (Bin& bin : g_bins) {
        while (bin.oldest && now - bin.oldest->cachedAt > kKeepNanoseconds && !expired.Full())
            expired.Add(TakeOldest(bin), bin.size);
    }
}

}  // namespace

void* TakeRegionPages(std::size_t bytes, bool& fresh) {
    void* pages = nullptr;
    Expired expired;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ExpireLocked(platform::MonotonicNanoseconds(), expired);
        for (Bin& bin : g_bins) {
            if (bin.size == bytes && bin.newest) {
                pages = TakeNewest(bin);
                break;
            }
        }
    }
    expired.Release();
    fresh = pages == nullptr;
    return pages ? pages : platform::AllocatePages(bytes);
}

void GiveRegionPages(void* pages, std::size_t bytes) {
    Expired expired;
    bool kept = false;
    if (bytes <= kLargestCached) {
        std::lock_guard<std::mutex> guard(g_lock);
        const std::uint64_t now = platform::MonotonicNanoseconds();
        ExpireLocked(now, expired);
        // Make room under the limit from the oldest memory of the size.
        Bin* home = nullptr;
        for (Bin& bin : g_bins) {
            if (bin.size == bytes) {
                home = &bin;
                break;
            }
            if (!home && bin.count == 0)
                home = &bin;
        }
        if (home) {
            home->size = bytes;
            while (g_cachedBytes + bytes > kCacheLimit && home->oldest && !expired.Full())
                expired.Add(TakeOldest(*home), bytes);
            if (g_cachedBytes + bytes <= kCacheLimit) {
                auto* cached = static_cast<Cached*>(pages);
                cached->cachedAt = now;
                cached->older = home->newest;
                cached->newer = nullptr;
                if (home->newest) {
                    home->newest->newer = cached;
                } else {
                    home->oldest = cached;
                }
                home->newest = cached;
                ++home->count;
                g_cachedBytes += bytes;
                kept = true;
            }
        }
    }
    expired.Release();
    if (!kept)
        platform::FreePages(pages, bytes);
}

}  // namespace nbx::heap
