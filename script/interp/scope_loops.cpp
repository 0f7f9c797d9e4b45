// Loops through captured scopes. A function made inside a call captures the
// call's scope, and when the scope keeps that function in one of its
// variables (or in an object a variable holds) each holds the other, so
// counting alone never frees them. When a captured scope's frame ends, the
// objects it reaches are counted: an object of that group with more
// references than the group holds on it is reached from outside, and so is
// all it reaches; when the scope is not among those (once its holder gives up
// its reference), nothing else reaches the scope, and dropping the scope's
// variables frees the loop. A loop that is still held from outside is kept and looked at again
// later, and for the last time when the context goes.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "runtime/thread/process_locks.h"
#include "runtime/thread/sync.h"
#include "script/class/dynamic_object.h"
#include "script/class/function_object.h"
#include "script/class/namespace.h"
#include "script/core/context.h"
#include "script/core/generic_object.h"
#include "script/core/reference.h"

namespace Pellion {

namespace {

// A group larger than this is left alone: the frame's end stays cheap.
constexpr size_t kMaxGroupObjects = 1024;
// Kept loops are looked at again once their number reaches this (then
// twice the number that stayed).
constexpr size_t kFirstSweep = 32;

// Objects whose every held reference the walk knows. Others are passed
// over: their references are not counted, which can only keep a group
// alive, never free a reachable one.
bool IsWalked(PLObject* object) {
    switch (object->GetTypeCode()) {
        case kTypeReference:
        case kTypePointer:
            return object->IsKindOf(&PLReference::classInfo);
        case kTypeNamespace:
            return object->IsKindOf(&PLNamespace::classInfo);
        case kTypeFunction:
            return object->IsKindOf(&PLFunctionObject::classInfo);
        case kTypeDynamicObject:
            return object->IsKindOf(&PLDynamicObject::classInfo);
        case kTypeGenericObject:
            return object->IsKindOf(&PLGenericObject::classInfo);
        default:
            return false;
    }
}

class ScopeGroup {
public:
    // False when the group is larger than the limit.
    bool Walk(PLNamespace* scope) {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        Add(scope);
        for (size_t next = 0; next < nodes_.size(); ++next) {
            if (!VisitHeld(next))
                return false;
        }
        return true;
    }

    // Nothing reaches the scope but the group, once `held` references on it
    // are given up: no object of the group referenced from outside it
    // leads to the scope.
    bool IsUnreachable(i32 held) {
        std::vector<size_t> live;
        for (size_t i = 0; i < nodes_.size(); ++i) {
            const i32 outside = (i == 0 ? held : 0);
            if (nodes_[i].object->GetReferenceCount() != nodes_[i].inbound + outside) {
                nodes_[i].live = true;
                live.push_back(i);
            }
        }
        while (!live.empty()) {
            const size_t from = live.back();
            live.pop_back();
            for (size_t to : nodes_[from].edges) {
                if (!nodes_[to].live) {
                    nodes_[to].live = true;
                    live.push_back(to);
                }
            }
        }
        return !nodes_[0].live;
    }

    // The scope is reached from its own group: a loop.
    bool IsLoop() const { return nodes_[0].inbound > 0; }

private:
    struct Node {
        PLObject* object;
        i32 inbound = 0;  // references held by objects of the group
        bool live = false;
        std::vector<size_t> edges;
    };

    size_t Add(PLObject* object) {
        auto [at, added] = index_.emplace(object, nodes_.size());
        if (added)
            nodes_.push_back(Node{object, 0, false, {}});
        return at->second;
    }

    bool Count(size_t from, PLObject* target) {
        if (!target || !IsWalked(target))
            return true;
        const size_t to = Add(target);
        if (nodes_.size() > kMaxGroupObjects)
            return false;
        ++nodes_[to].inbound;
        nodes_[from].edges.push_back(to);
        return true;
    }

    bool CountMembers(size_t from, const PLMemberTable& members) {
        for (u32 i = 0; i < members.GetCount(); ++i) {
            if (!Count(from, members.GetEntry(i)->value))
                return false;
        }
        return true;
    }

    // Counts the references the object holds.
    bool VisitHeld(size_t at) {
        PLObject* object = nodes_[at].object;
        switch (object->GetTypeCode()) {
            case kTypeReference:
            case kTypePointer:
                return Count(at, static_cast<PLReference*>(object)->GetTarget());
            case kTypeNamespace: {
                auto* scope = static_cast<PLNamespace*>(object);
                return Count(at, scope->GetFirstParent()) && Count(at, scope->GetSecondParent()) &&
                       CountMembers(at, scope->GetMembers());
            }
            case kTypeFunction: {
                auto* function = static_cast<PLFunctionObject*>(object);
                for (u32 i = 0; i < function->GetPrototypeCount(); ++i) {
                    if (!Count(at, function->GetPrototype(i)->GetScope()))
                        return false;
                }
                return CountMembers(at, function->GetMembers());
            }
            case kTypeDynamicObject:
                return CountMembers(at, static_cast<PLDynamicObject*>(object)->GetMembers());
            case kTypeGenericObject:
                return CountMembers(at, static_cast<PLGenericObject*>(object)->GetMembers());
            default:
                return true;
        }
    }

    // The scope is node 0.
    std::vector<Node> nodes_;
    std::unordered_map<PLObject*, size_t> index_;
};

}  // namespace

void PLContext::EndCapturedScope(PLObject* scope) {
    if (!scope || scope->GetTypeCode() != kTypeNamespace || scope->GetReferenceCount() <= 1 ||
        !scope->IsKindOf(&PLNamespace::classInfo))
        return;
    auto* own = static_cast<PLNamespace*>(scope);
    ScopeGroup group;
    if (!group.Walk(own))
        return;
    if (group.IsUnreachable(1)) {
        own->GetMembers().ClearWithContext(this);
        return;
    }
    if (!group.IsLoop())
        return;
    if (loopScopes_.size() >= nextLoopSweep_)
        SweepLoopScopes(false);
    own->AddRef();
    loopScopes_.push_back(own);
}

void PLContext::SweepLoopScopes(bool last) {
    bool freed = true;
    while (freed) {
        freed = false;
        // Releases may end frames that add to the list: work on a copy.
        std::vector<PLNamespace*> scopes;
        scopes.swap(loopScopes_);
        std::vector<PLNamespace*> kept;
        for (PLNamespace* scope : scopes) {
            ScopeGroup group;
            if (scope->GetReferenceCount() > 1) {
                if (!group.Walk(scope) || !group.IsUnreachable(1)) {
                    kept.push_back(scope);
                    continue;
                }
                scope->GetMembers().ClearWithContext(this);
            }
            freed = true;
            ReleaseObject(scope);
        }
        loopScopes_.insert(loopScopes_.end(), kept.begin(), kept.end());
        if (!last)
            break;
    }
    if (last) {
        // Held from outside the context: no longer looked after.
        for (PLNamespace* scope : loopScopes_)
            PLObject::Release(scope);
        loopScopes_.clear();
    }
    nextLoopSweep_ = std::max(kFirstSweep, loopScopes_.size() * 2);
}

}  // namespace Pellion
