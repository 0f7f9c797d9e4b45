// What the resolved form and the slot programs ask of an operand before
// they take a shorter way than the token reader: the shorter way is taken
// only where these say it changes nothing but the work.
#pragma once

#include "base/types.h"
#include "script/builtins/number.h"
#include "script/core/pl_object.h"
#include "script/parse/code.h"

namespace Pellion {

inline bool IsNumberCode(PLObject* value) {
    const u32 code = value ? value->GetTypeCode() : kTypeOther;
    return code == kTypeInteger || code == kTypeNumber;
}

// The operations of numbers that read their right operand's value and
// nothing else (equality is left out: a pointer's own test compares
// objects).
inline bool OnlyReadsRightNumber(u32 operatorCode) {
    switch (operatorCode) {
        case kOpPlus:
        case kOpMinus:
        case kOpMultiply:
        case kOpDivide:
        case kOpModulo:
        case kOpBitAnd:
        case kOpBitOr:
        case kOpBitXor:
        case kOpShiftLeft:
        case kOpShiftRight:
        case kOpShiftRightUnsigned:
        case kOpLess:
        case kOpLessOrEqual:
        case kOpGreater:
        case kOpGreaterOrEqual:
            return true;
        default:
            return false;
    }
}

// A number, or a reference or pointer whose final target is one: its
// Instantiate only makes a new value.
inline bool IsNumberVariable(PLObject* value) {
    const u32 code = value->GetTypeCode();
    return (code == kTypeInteger || code == kTypeNumber || code == kTypeReference ||
            code == kTypePointer) &&
           IsNumberCode(value->Dereference());
}

// A number, or a reference or pointer, whose operators are its final
// target's own (a reference and a pointer pass the unary, arithmetic and
// order operators on to it; not the equality tests, assignments and the
// compound assignments, nor the constant check).
inline bool PassesOperatorsOn(PLObject* value) {
    const u32 code = value->GetTypeCode();
    return code == kTypeInteger || code == kTypeNumber || code == kTypeReference ||
           code == kTypePointer;
}

// The order test an operator makes, if it is one.
inline bool OrderOf(u32 operatorCode, PLNumberOrder& order) {
    switch (operatorCode) {
        case kOpLess:
            order = kOrderLess;
            return true;
        case kOpLessOrEqual:
            order = kOrderLessOrEqual;
            return true;
        case kOpGreater:
            order = kOrderGreater;
            return true;
        case kOpGreaterOrEqual:
            order = kOrderGreaterOrEqual;
            return true;
        default:
            return false;
    }
}

}  // namespace Pellion
