// Reading the arguments of a native member: natives receive exactly the
// arguments written at the call and apply their prototype's defaults
// themselves, so each reader takes the default for a missing argument.
#pragma once

#include "base/types.h"
#include "runtime/string/string.h"
#include "script/core/pl_object.h"

namespace Pellion {

// The argument dereferenced, or null when it is absent or null.
inline PLObject* NativeArgument(PLObject** args, u32 count, u32 index) {
    return index < count && args[index] ? args[index]->Dereference() : nullptr;
}

// An integer argument; the default when absent or not readable as one.
inline i64 NativeInteger(PLObject** args, u32 count, u32 index, i64 defaultValue) {
    PLObject* argument = NativeArgument(args, count, index);
    i64 value = 0;
    return argument && argument->GetInteger(value) ? value : defaultValue;
}

// A number argument; the default when absent or not readable as one.
inline double NativeNumber(PLObject** args, u32 count, u32 index, double defaultValue) {
    PLObject* argument = NativeArgument(args, count, index);
    double value = 0;
    return argument && argument->GetNumber(value) ? value : defaultValue;
}

// A text argument; false (out empty) when absent or without a text.
inline bool NativeText(PLObject** args, u32 count, u32 index, SSystem::SString& out) {
    PLObject* argument = NativeArgument(args, count, index);
    if (argument && argument->ToString(out))
        return true;
    out = u"";
    return false;
}

// A text argument, read as empty text when absent or without a text.
inline SSystem::SString NativeTextOrEmpty(PLObject** args, u32 count, u32 index) {
    SSystem::SString text;
    NBX_IGNORE_STATUS(NativeText(args, count, index, text),
                      "an absent or textless argument reads as empty text");
    return text;
}

}  // namespace Pellion
