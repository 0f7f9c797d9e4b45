// The constant words of one virtual call with pairs (see
// PLCompiler::CompilePairSlotCall), kept in host memory the module maker
// owns: the call hands its native one address instead of each word.
#pragma once

#include "base/types.h"
#include "script/core/member_table.h"

namespace Pellion {

class PLClass;
class PLCode;
class PLFunctionPrototype;

struct PLPairSlotSite {
    const char16_t* name = nullptr;  // the method's name
    u32 index = 0;                   // the overload's index in its function
    u32 count = 0;                   // arguments
    bool pairResult = false;         // the call takes a number result as a pair
    PLCode* node = nullptr;          // the call's source position
    u32 sourceIndex = 0;
    u32 answer = 0;               // the first of the three registers of the answer
    PLClass* declared = nullptr;  // the declared class of `this`'s variable
    PLFunctionPrototype* compiledFor = nullptr;
    PLNameHint hint;  // where the name stands among a class's functions
};

}  // namespace Pellion
