// The timed and the destructor's waits for the graphics lock, and the entries of the lists
// of attached objects.
#include "sprite/core/sprite_lock.h"

#include "runtime/system/platform_utilities.h"
#include "sprite/core/sprite.h"

namespace ZerovaGL {

namespace {

constexpr u64 kDestructionWaitStep = 100;

}  // namespace

SpriteTimedLock::SpriteTimedLock(u64 milliseconds)
    : held(SSystem::WaitProcessLock(milliseconds) == NBX_SUCCESS) {}

SpriteTimedLock::~SpriteTimedLock() {
    if (held)
        NBX_IGNORE_STATUS(SSystem::ProcessMutex.Unlock(), "held by this thread");
}

SpriteDestructionLock::SpriteDestructionLock() {
    for (;;) {
        const NBXError result = SSystem::WaitProcessLock(kDestructionWaitStep);
        if (result == NBX_SUCCESS) {
            held = true;
            return;
        }
        if (result != 4) {
            // The mutex itself failed: waiting again cannot help, and the
            // lock is not held, so nothing may be unlocked either.
            SSystem::DebugPrint("sprite destruction: the graphics lock failed (%d)\n",
                                static_cast<int>(result));
            return;
        }
        ++steps;
        SSystem::DebugPrint("sprite destruction: still waiting for the graphics lock (%u ms)\n",
                            static_cast<unsigned>(steps * kDestructionWaitStep));
    }
}

SpriteDestructionLock::~SpriteDestructionLock() {
    if (held)
        NBX_IGNORE_STATUS(SSystem::ProcessMutex.Unlock(), "held by this thread");
}

std::unique_ptr<SSystem::SSyncReference> zglNewSpriteEntry(ZGLObject* object, bool owned) {
    if (!object)
        return nullptr;
    SSystem::SObject* target = object;
    if (owned) {
        target = new SSystem::SSmartObject(object);
        if (!target) {
            delete object;
            return nullptr;
        }
    }
    auto* entry = new SSystem::SSyncReference(target);
    if (!entry) {
        // A holder that never had a reference is deleted by hand.
        if (owned)
            delete target;
        return nullptr;
    }
    return std::unique_ptr<SSystem::SSyncReference>(entry);
}

bool zglSpriteEntryOwns(const std::unique_ptr<SSystem::SSyncReference>& entry) {
    if (!entry || !entry->GetTarget())
        return false;
    const SSystem::SObject* target = entry->GetTarget();
    return target->GetClassInfo() == &SSystem::SSmartObject::classInfo;
}

}  // namespace ZerovaGL
