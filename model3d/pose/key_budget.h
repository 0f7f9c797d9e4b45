// Keys that the pose readers make beyond the data they are given: the zero
// keys of a key chunk whose count runs past its bytes, or of an animation
// whose frame count runs past the numbers of its text. A key list may be
// longer than its data only up to kMaxKeysWithoutData keys, and one read (a
// pose file, a pose library, an XML element with everything below it) may
// make at most that many such keys in all, so that a small hostile file
// cannot ask for gigabytes of zero keys, chunk after chunk.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

class UnbackedKeyBudget {
public:
    static constexpr u64 kMaxKeysWithoutData = 65536;

    // The outermost budget on the thread starts the count; inner ones (a
    // pose read by its library, joints read by the pose) share it.
    UnbackedKeyBudget();
    ~UnbackedKeyBudget();
    UnbackedKeyBudget(const UnbackedKeyBudget&) = delete;
    UnbackedKeyBudget& operator=(const UnbackedKeyBudget&) = delete;

    // Whether a list of `count` keys may be made when the data holds
    // `held` of them: always when it holds them all, else while the count
    // is within kMaxKeysWithoutData and the read has that many keys without
    // data left (they are then taken).
    static bool Take(u64 count, u64 held);
};

}  // namespace ZerovaGL
