// The graphics lock as the sprite operations take it.
#pragma once

#include "runtime/thread/process_locks.h"

namespace ZerovaGL {

// The graphics lock for one public sprite operation, waited for without
// limit; nested operations on the same thread take it again.
using SpriteLock = SSystem::ProcessLockScope;

// The graphics lock waited for at most `milliseconds`, for work that may be
// skipped: a thread that holds the lock may be waiting for this one.
class SpriteTimedLock {
public:
    explicit SpriteTimedLock(u64 milliseconds);
    ~SpriteTimedLock();
    SpriteTimedLock(const SpriteTimedLock&) = delete;
    SpriteTimedLock& operator=(const SpriteTimedLock&) = delete;

    bool Held() const { return held; }

private:
    bool held;
};

// The graphics lock for a sprite's destructor: waited for in 100 ms steps,
// with a debug line after each step that passes, and never given up, since
// a sprite must not leave its parent nor be freed while another thread
// paints the tree.
class SpriteDestructionLock {
public:
    SpriteDestructionLock();
    ~SpriteDestructionLock();
    SpriteDestructionLock(const SpriteDestructionLock&) = delete;
    SpriteDestructionLock& operator=(const SpriteDestructionLock&) = delete;

    // The 100 ms steps that passed before the lock was obtained.
    u32 WaitedSteps() const { return steps; }

private:
    bool held = false;
    u32 steps = 0;
};

}  // namespace ZerovaGL
