// The thread's count of keys made without data.
#include "model3d/pose/key_budget.h"

namespace ZerovaGL {

namespace {

// Keeps one allowance per thread for keys without data, refilled when the outermost budget object
// is made and spent by Take.
struct Budget {
    u32 scopes = 0;
    u64 left = 0;
};
thread_local Budget budget;

}  // namespace

UnbackedKeyBudget::UnbackedKeyBudget() {
    if (budget.scopes++ == 0)
        budget.left = kMaxKeysWithoutData;
}

UnbackedKeyBudget::~UnbackedKeyBudget() {
    --budget.scopes;
}

bool UnbackedKeyBudget::Take(u64 count, u64 held) {
    if (count <= held)
        return true;
    const u64 missing = count - held;
    // With no budget object alive, any shortfall is refused. Count 100 with 40 held takes 60.
    if (budget.scopes == 0 || count > kMaxKeysWithoutData || missing > budget.left)
        return false;
    budget.left -= missing;
    return true;
}

}  // namespace ZerovaGL
