/*
 * Picks the message and exception class of a refused access by its kind; only an element's refusal
 * also depends on offset and length.
 */
#include "script/compiler/runtime/pointer_refusals.h"

namespace Pellion {

PointerRefusal RefuseAccess(u32 kind, u32 offset, u32 length) {
    switch (kind) {
        case kAccessElement:
            // For length 16, offset 16 is out of bounds; 20, or 0xFFFFFFFC (4 bytes before the
            // window), gets the other message.
            if (offset < 0x80000000u && offset <= length)
                return {u"指標が範囲外です", u"IndexOutOfBoundsException"};
            return {u"指標が範囲を超えています", nullptr};
        case kAccessMember:
            return {u"不正な構造体ポインタのメンバ参照です", nullptr};
        case kAccessStepAdd:
            return {u"+ 演算子は評価されませんでした", nullptr};
        case kAccessStepSubtract:
            return {u"- 演算子は評価されませんでした", nullptr};
        case kAccessStepAddAssign:
            return {u"+= 演算子は評価されませんでした", nullptr};
        case kAccessStepSubtractAssign:
            return {u"-= 演算子は評価されませんでした", nullptr};
        default:
            return {};
    }
}

}  // namespace Pellion
