/*
 * Checks the chain that links an object to the references attached to it, and what happens when
 * either side goes first. An object points at its newest reference and each reference at the next
 * older one; Chain walks these links and ExpectCleared checks a reference that has left them. When
 * the last reference is detached the object's hook runs: Target counts those calls, and a smart
 * object deletes itself with the object it owns. The closing tests repeat this from several
 * threads at once.
 */
#include "runtime/object/reference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/object/object.h"
#include "runtime/thread/process_locks.h"

namespace {

using SSystem::SObject;
using SSystem::SReference;
using SSystem::SSmartObject;
using SSystem::SSmartReference;
using SSystem::SSyncReference;

// Counts its hook calls and notes whether the process-wide critical section
// was held by the calling thread when the hook ran.
class Target : public SObject {
    NBX_DECLARE_CLASS()

public:
    // Runs after the last reference has left. It reads the lock depth at that moment, because a
    // hook called under the process-wide lock could block other threads or deadlock.
    void OnLastReferenceReleased() override {
        ++released;
        lockDepthInHook = SSystem::ProcessCriticalSection.GetLockDepth();
    }
    int released = 0;
    // -1 means that the hook has not run yet, so a later 0 proves both that it ran and that the
    // lock was not held.
    int lockDepthInHook = -1;
};
NBX_IMPLEMENT_CLASS(Target, SSystem::SObject);

// A sibling of Target, used where a cast or a class query has to fail.
class OtherTarget : public SObject {
    NBX_DECLARE_CLASS()
};
NBX_IMPLEMENT_CLASS(OtherTarget, SSystem::SObject);

// The chain of an object, head first.
std::vector<SReference*> Chain(const SObject& object) {
    std::vector<SReference*> chain;
    SReference* previous = nullptr;
    // Starts at the newest reference and follows the links to older ones. Each back link and each
    // target is checked too, so a half-finished unlink shows up even when the forward order looks
    // right.
    for (SReference* r = object.GetHeadReference(); r; r = r->GetNext()) {
        EXPECT_EQ(r->GetPrevious(), previous);
        EXPECT_EQ(r->GetTarget(), &object);
        chain.push_back(r);
        previous = r;
    }
    return chain;
}

// The links matter as much as the target: one left behind would point into a chain the reference
// no longer belongs to.
void ExpectCleared(const SReference& r) {
    EXPECT_EQ(r.GetTarget(), nullptr);
    EXPECT_EQ(r.GetPrevious(), nullptr);
    EXPECT_EQ(r.GetNext(), nullptr);
}

// Both reference forms behave the same on one thread.
template <class R>
class ReferenceChainTest : public ::testing::Test {};
using ReferenceTypes = ::testing::Types<SReference, SSyncReference, SSmartReference<Target>>;
// Runs each typed test below once per reference form.
TYPED_TEST_SUITE(ReferenceChainTest, ReferenceTypes);

TYPED_TEST(ReferenceChainTest, TheNewestReferenceIsTheHead) {
    Target target;
    // Declared after the target, so the references are destroyed first and detach from an object
    // that still exists.
    TypeParam r1, r2, r3;
    r1.Attach(&target);
    r2.Attach(&target);
    r3.Attach(&target);
    // A new reference goes in at the front, so the chain reads in reverse order of attaching.
    EXPECT_EQ(Chain(target), (std::vector<SReference*>{&r3, &r2, &r1}));

    // Detaching the middle one links its neighbours.
    r2.Detach();
    ExpectCleared(r2);
    EXPECT_EQ(Chain(target), (std::vector<SReference*>{&r3, &r1}));
    EXPECT_EQ(target.released, 0);
    // Detaching the head, then the last: the hook runs once, on the last.
    r3.Detach();
    EXPECT_EQ(target.released, 0);
    EXPECT_EQ(Chain(target), (std::vector<SReference*>{&r1}));
    r1.Detach();
    EXPECT_EQ(target.released, 1);
    EXPECT_EQ(target.GetHeadReference(), nullptr);
    r1.Detach();  // detached: nothing
    EXPECT_EQ(target.released, 1);
}

TYPED_TEST(ReferenceChainTest, AttachToTheSameOrNullTarget) {
    Target target;
    TypeParam r;
    r.Attach(&target);
    // Must be recognised as the same target. Detaching first would take the last reference away
    // and run the hook, which deletes a smart object.
    r.Attach(&target);  // unchanged: no hook
    EXPECT_EQ(target.released, 0);
    EXPECT_EQ(Chain(target), (std::vector<SReference*>{&r}));
    r.Attach(nullptr);  // only detaches, with the hook for the last one
    EXPECT_EQ(target.released, 1);
    ExpectCleared(r);
    r.Attach(nullptr);
    EXPECT_EQ(target.released, 1);
}

TYPED_TEST(ReferenceChainTest, MovingToAnotherTargetReleasesTheOldOne) {
    Target first, second;
    TypeParam r;
    r.Attach(&first);
    // r was first's only reference, so moving it runs first's hook exactly as a plain Detach
    // would.
    r.Attach(&second);
    EXPECT_EQ(first.released, 1);
    EXPECT_EQ(first.GetHeadReference(), nullptr);
    EXPECT_EQ(Chain(second), (std::vector<SReference*>{&r}));
    // The hook never runs inside the process-wide critical section.
    EXPECT_EQ(first.lockDepthInHook, 0);
}

TYPED_TEST(ReferenceChainTest, DestroyingTheTargetClearsEveryReference) {
    TypeParam r1, r2, r3;
    {
        // Declared inside the block so that it goes before the references, which must not keep its
        // address.
        Target target;
        r1.Attach(&target);
        r2.Attach(&target);
        r3.Attach(&target);
        // No hook runs: the object is going anyway.
    }
    ExpectCleared(r1);
    ExpectCleared(r2);
    ExpectCleared(r3);
    // The target is gone, so this must do nothing and not reach for its chain.
    r2.Detach();
    ExpectCleared(r2);
}

TYPED_TEST(ReferenceChainTest, DestroyingAReferenceDetachesIt) {
    Target target;
    TypeParam kept;
    kept.Attach(&target);
    {
        TypeParam temporary;
        // The newest reference is the head, so its destructor has to hand the head back to kept.
        temporary.Attach(&target);
    }
    EXPECT_EQ(Chain(target), (std::vector<SReference*>{&kept}));
    EXPECT_EQ(target.released, 0);
    {
        TypeParam* last = new TypeParam;
        // kept was the last reference, so the hook runs here for the first time.
        kept.Detach();
        // A target whose hook has already run can be attached again; its chain simply starts anew.
        last->Attach(&target);
        delete last;
    }
    // One call came from kept's Detach and one from deleting last.
    EXPECT_EQ(target.released, 2);
    EXPECT_EQ(target.lockDepthInHook, 0);
}

TEST(ReferenceTest, ReferencesToReferencesAreClearedWhenTheReferenceGoes) {
    Target target;
    SReference outer;
    {
        SReference inner;
        inner.Attach(&target);
        // A reference is an SObject itself, so another reference can attach to it and is cleared
        // when it goes.
        outer.Attach(&inner);
        // Casts through the outer reference reach the inner reference's own
        // classes first.
        EXPECT_EQ(SSystem::DynamicCast<SReference>(&outer), &outer);
        // The query passes through two references: outer asks inner, and inner asks the target.
        EXPECT_EQ(SSystem::DynamicCast<Target>(&outer), &target);
    }
    ExpectCleared(outer);
    // inner was the target's only reference; outer was attached to inner and does not count.
    EXPECT_EQ(target.released, 1);
}

TEST(ReferenceTest, KindOfAndCastsForwardToTheTarget) {
    Target target;
    SSyncReference r(&target);
    EXPECT_TRUE(r.IsKindOf(&SSyncReference::classInfo));
    EXPECT_TRUE(r.IsKindOf(&SReference::classInfo));
    // The reference's own classes are tried first, then those of its target.
    EXPECT_TRUE(r.IsKindOf(&Target::classInfo));
    EXPECT_FALSE(r.IsKindOf(&OtherTarget::classInfo));
    EXPECT_EQ(r.DynamicCast(&Target::classInfo), &target);
    // The target is an SObject too, but the reference answers first, so the cast returns the
    // reference and not the target.
    EXPECT_EQ(r.DynamicCast(&SObject::classInfo), &r);  // its own record first
    EXPECT_EQ(SSystem::DynamicCast<Target>(&r), &target);
    EXPECT_STREQ(r.GetClassName(), "SSystem::SSyncReference");

    SSyncReference detached;
    // With no target to ask, only the reference's own classes are left.
    EXPECT_FALSE(detached.IsKindOf(&Target::classInfo));
    EXPECT_TRUE(detached.IsKindOf(&SSyncReference::classInfo));
    EXPECT_EQ(SSystem::DynamicCast<Target>(&detached), nullptr);

    SReference plain;
    // A plain reference is the base of the synchronised one, and the relation does not hold
    // downwards.
    EXPECT_FALSE(plain.IsKindOf(&SSyncReference::classInfo));
    EXPECT_STREQ(plain.GetClassName(), "SSystem::SReference");
}

TEST(ReferenceTest, ClassRecords) {
    struct Case {
        const NBXClassInfo* record;
        const char* name;
        const NBXClassInfo* base;
    } cases[] = {
        {&SObject::classInfo, "SSystem::SObject", &NBXObject::classInfo},
        {&SReference::classInfo, "SSystem::SReference", &SObject::classInfo},
        {&SSyncReference::classInfo, "SSystem::SSyncReference", &SReference::classInfo},
        {&SSmartObject::classInfo, "SSystem::SSmartObject", &SObject::classInfo},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.record->className, c.name);
        // Bases are compared by the address of the record, so each class must point at the one
        // shared record of its base.
        EXPECT_EQ(c.record->base, c.base);
        EXPECT_EQ(c.record->secondBase, nullptr);
    }
    // A smart reference has no record of its own.
    SSmartReference<Target> smart;
    EXPECT_EQ(smart.GetClassInfo(), &SSyncReference::classInfo);
}

TEST(ReferenceTest, SmartReferencesGiveTypedAccess) {
    // On the heap so that it can be deleted while a and b are still attached.
    auto* target = new Target;
    SSmartReference<Target> a(target);
    EXPECT_EQ(a.Get(), target);
    EXPECT_EQ(a->released, 0);
    // Copying attaches b to the target as its new head; copying a's links instead would corrupt
    // the chain.
    SSmartReference<Target> b(a);  // a second reference to the same target
    EXPECT_EQ(Chain(*target), (std::vector<SReference*>{&b, &a}));
    SSmartReference<Target> c;
    EXPECT_FALSE(c);
    c = b;
    EXPECT_EQ(c.Get(), target);
    // Assign returns the new target, here null. c leaves the chain, while a and b still hold the
    // target.
    EXPECT_EQ(c.Assign(nullptr), nullptr);
    delete target;
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(b.Get(), nullptr);

    // A target of another class is attached but not handed out as a T.
    OtherTarget other;
    SSmartReference<Target> wrong;
    wrong.Attach(&other);
    EXPECT_EQ(wrong.GetTarget(), &other);
    // Get checks the class before it hands out a typed pointer, so a wrong target gives null
    // instead of a bad cast.
    EXPECT_EQ(wrong.Get(), nullptr);
}

// ---- SSmartObject ----

class Owned : public NBXObject {
    // Derives from NBXObject directly, so a smart object stands between it and the references.
    NBX_DECLARE_CLASS()

public:
    // The counter is atomic because the last test deletes objects on two threads. It belongs to
    // the test and must outlive the object.
    explicit Owned(std::atomic<int>* deletions) : deletions(deletions) {}
    ~Owned() override { ++*deletions; }
    std::atomic<int>* deletions;
};
NBX_IMPLEMENT_CLASS(Owned, NBXObject);

// Declares no class record, so class queries see an SSmartObject.
class CountedSmartObject : public SSmartObject {
public:
    CountedSmartObject(NBXObject* object, std::atomic<int>* deletions)
        : SSmartObject(object), deletions(deletions) {}
    ~CountedSmartObject() override { ++*deletions; }
    std::atomic<int>* deletions;
};

TEST(SmartObjectTest, DeletesItselfWhenItsOnlyReferenceGoes) {
    std::atomic<int> ownedDeletions{0}, smartDeletions{0};
    {
        SSyncReference r(new CountedSmartObject(new Owned(&ownedDeletions), &smartDeletions));
        // The cast goes from the reference to the smart object and on to the object it owns, so
        // all three answer as one.
        EXPECT_EQ(SSystem::DynamicCast<Owned>(&r),
                  static_cast<SSmartObject*>(r.GetTarget())->GetObject());
        EXPECT_TRUE(r.IsKindOf(&SSmartObject::classInfo));
        EXPECT_TRUE(r.IsKindOf(&Owned::classInfo));
        EXPECT_EQ(smartDeletions, 0);
    }
    // Leaving the block detached r, the only reference, which deleted the smart object and with it
    // the owned one.
    EXPECT_EQ(smartDeletions, 1);
    EXPECT_EQ(ownedDeletions, 1);

    // Two references: the second detach deletes.
    auto* smart = new CountedSmartObject(new Owned(&ownedDeletions), &smartDeletions);
    SSyncReference a(smart), b(smart);
    // b is still attached, so nothing is deleted and the count stays at 1 from the block above.
    a.Detach();
    EXPECT_EQ(smartDeletions, 1);
    // Attaching null detaches, so it deletes the object just as Detach would.
    b.Attach(nullptr);
    EXPECT_EQ(smartDeletions, 2);
    EXPECT_EQ(ownedDeletions, 2);
    // The object deleted itself while b was letting go of it, and b must still end up without
    // target or links.
    ExpectCleared(b);
}

TEST(SmartObjectTest, OneThatNeverHadAReferenceLivesOn) {
    std::atomic<int> ownedDeletions{0}, smartDeletions{0};
    auto* smart = new CountedSmartObject(new Owned(&ownedDeletions), &smartDeletions);
    EXPECT_EQ(smartDeletions, 0);
    // On the stack, so no reference may be attached to it: the last detach would delete it.
    SSmartObject empty(nullptr);
    EXPECT_FALSE(empty.IsKindOf(&Owned::classInfo));
    EXPECT_EQ(empty.DynamicCast(&Owned::classInfo), nullptr);
    EXPECT_EQ(empty.DynamicCast(&SObject::classInfo), &empty);
    // Self-deletion starts only from a last detach. Without any reference the object has to be
    // deleted by hand, and it still takes the owned object along.
    delete smart;
    EXPECT_EQ(smartDeletions, 1);
    EXPECT_EQ(ownedDeletions, 1);
}

// ---- threads ----

TEST(SyncReferenceTest, ConcurrentReferencesKeepTheChainExact) {
    Target target;
    // Without it the chain could run empty between rounds, and the hook would be called an
    // unpredictable number of times.
    SSyncReference anchor(&target);  // keeps the hook from running
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&target] {
            SSyncReference mine;
            for (int i = 0; i < kRounds; ++i) {
                mine.Attach(&target);
                // scoped joins while mine is attached and leaves at the end of the round, after
                // mine. Each thread thus has up to two references in the chain, at most 4 * 2 + 1
                // = 9 with the anchor, and unlinks at changing places.
                SSmartReference<Target> scoped(&target);
                mine.Detach();
            }
        });
    }
    // Chain walks the links without a lock, so every thread must have finished before it is read.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(Chain(target), (std::vector<SReference*>{&anchor}));
    EXPECT_EQ(target.released, 0);
}

TEST(SyncReferenceTest, SmartObjectsSharedBetweenThreadsAreDeletedOnce) {
    constexpr int kObjects = 200;
    std::atomic<int> ownedDeletions{0}, smartDeletions{0};
    std::vector<SSmartObject*> objects;
    std::vector<SSyncReference*> anchors;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(new CountedSmartObject(new Owned(&ownedDeletions), &smartDeletions));
        // The anchor keeps the object alive until the other thread has attached its own reference.
        anchors.push_back(new SSyncReference(objects.back()));
    }
    // Each object gets a second reference on another thread; the anchors go
    // here meanwhile. Whichever reference goes last deletes the object.
    std::atomic<int> ready{0};
    std::thread other([&] {
        std::vector<SSyncReference*> mine;
        for (SSmartObject* object : objects)
            mine.push_back(new SSyncReference(object));
        // Set only after all the second references are attached. If the anchors could go earlier,
        // the thread might attach to an object that had already deleted itself.
        ready = 1;
        for (SSyncReference* r : mine)
            delete r;
    });
    while (!ready)
        std::this_thread::yield();
    // Runs alongside the deletes on the other thread, so the two last references of an object may
    // go at nearly the same time.
    for (SSyncReference* r : anchors)
        delete r;
    // The other thread may still be deleting objects, so the counts are final only after the join.
    other.join();
    // If both threads took themselves for not being the last, an object would survive and the
    // count would stay below 200.
    EXPECT_EQ(smartDeletions, kObjects);
    EXPECT_EQ(ownedDeletions, kObjects);
}

}  // namespace
