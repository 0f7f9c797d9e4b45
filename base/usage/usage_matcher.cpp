// The non-template parts of the usage matcher: the per-operation run
// bookkeeping and the text comparison.
#include "base/usage/usage_matcher.h"

#include <functional>
#include <new>

namespace nbx::usage {

namespace {
constexpr u64 kBaseBudget = 1u << 22;
constexpr u64 kBudgetPerCell = 32;

char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c;
}
}  // namespace

u64 UsageRun::BudgetFor(u32 textLength, u32 nodeCount) {
    // Searching may try every node at every position; allow that many times
    // over before calling the pattern hostile.
    return kBaseBudget +
           kBudgetPerCell * (static_cast<u64>(textLength) + 1) * (static_cast<u64>(nodeCount) + 1);
}

bool UsageRun::Tick() {
    if (aborted_)
        return false;
    if (++steps_ > budget_) {
        aborted_ = true;
        return false;
    }
    return true;
}

bool UsageRun::Enter() {
    if (!Tick())
        return false;
    if (depth_ >= kMaxDepth) {
        aborted_ = true;
        return false;
    }
    ++depth_;
    return true;
}

std::size_t UsageRun::KeyHash::operator()(const Key& key) const {
    std::size_t h = std::hash<const void*>()(key.node);
    h ^= (static_cast<std::size_t>(key.position) * 0x9E3779B1u) + (h << 6) + (h >> 2);
    h ^= (static_cast<std::size_t>(key.first) * 0x85EBCA77u) + (h << 6) + (h >> 2);
    h ^= static_cast<std::size_t>(static_cast<u32>(key.mode)) + (h << 6) + (h >> 2);
    return h;
}

bool UsageRun::Recall(const void* node, u32 position, u32 first, int mode, i32* result) const {
    const auto found = searches_.find(Key{node, position, first, mode});
    if (found == searches_.end())
        return false;
    *result = found->second == kInProgress ? -1 : found->second;
    return true;
}

void UsageRun::Begin(const void* node, u32 position, u32 first, int mode) {
    // Without memory for the mark the depth limit still ends a search that
    // would enter itself.
    try {
        Mark(node, position, first, mode);
    } catch (const std::bad_alloc&) {
    }
}

void UsageRun::Mark(const void* node, u32 position, u32 first, int mode) {
    if (searches_.size() >= kMaxRemembered) {
        // Forget finished searches; those in progress must stay marked so
        // that a search cannot enter itself.
        for (auto it = searches_.begin(); it != searches_.end();) {
            if (it->second == kInProgress) {
                ++it;
            } else {
                it = searches_.erase(it);
            }
        }
    }
    searches_[Key{node, position, first, mode}] = kInProgress;
}

void UsageRun::Remember(const void* node, u32 position, u32 first, int mode, i32 result) {
    try {
        searches_[Key{node, position, first, mode}] = result;
    } catch (const std::bad_alloc&) {
        searches_.erase(Key{node, position, first, mode});
    }
}

bool TextEquals(const char16_t* a, const char16_t* b, u32 n, bool ignoreCase) {
    for (u32 i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        if (!ignoreCase || FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

}  // namespace nbx::usage
