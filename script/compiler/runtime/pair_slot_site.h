// The constant words of one virtual call with pairs (see
// PLCompiler::CompilePairSlotCall), kept in host memory the module maker
// owns: the call hands its native one address instead of each word.
#pragma once

#include "base/types.h"
#include "script/core/member_table.h"
#include "script/core/pl_object.h"

namespace Pellion {

class PLClass;
class PLCode;
class PLFunctionPrototype;

// The bit of the forms word (the word above the arguments that the pair
// entry reads its integer-form bits from) that tells the caller to release
// the `this` slot's object after the call: the native made a reference for
// the call (pair-result code borrows its `this`).
inline constexpr u32 kPairSlotReleaseThisBit = 63;

struct PLPairSlotSite {
    PLName name;              // the method's name (its text lives as long as the code)
    u32 index = 0;            // the overload's index in its function
    u32 count = 0;            // arguments
    bool pairResult = false;  // the call takes a number result as a pair
    // The object the call pushes as `this` stays alive until the call
    // returns whatever the callee does: a variable of the caller, a
    // constant, or a reference the caller owns.
    bool thisHeld = false;
    PLCode* node = nullptr;  // the call's source position
    u32 sourceIndex = 0;
    u32 answer = 0;               // the first of the three registers of the answer
    PLClass* declared = nullptr;  // the declared class of `this`'s variable
    PLFunctionPrototype* compiledFor = nullptr;
    PLNameHint hint;  // where the name stands among a class's functions
};

}  // namespace Pellion
