// PLResolvedExpression: what the interpreter learnt, reading the tokens
// once, about one expression that starts at a token: the kind of its first
// term and the operators that follow it, each with the cursor positions
// before and after its token. The evaluator replays these decisions instead
// of reading the tokens again; where the reading depends on a value (a cast,
// && and ||, ?:) or the tokens are not well formed, the record ends with a
// hand-back to the token reader at the cursor, so every value, message and
// position stays the token reader's. Records are immutable once published
// on their first token (PLCode::PublishResolved).
#pragma once

#include <vector>

#include "base/types.h"

namespace Pellion {

class PLCode;
class PLParenthesis;

struct PLResolvedExpression {
    enum PrimaryKind : u8 {
        kPrimaryTokens,   // the token reader evaluates the whole expression
        kPrimaryLiteral,  // a literal's clone
        kPrimarySymbol,   // a name looked up
        kPrimaryThis,
        kPrimaryPrefix,        // a prefix operator and its operand
        kPrimaryParenthesis,   // ( ... ), or a cast when it names a class
        kPrimaryArrayLiteral,  // [ ... ]
        kPrimaryMapLiteral,    // { ... }
    };
    enum StepKind : u8 {
        kStepReturn,     // the expression ends here (its end, or a weaker operator)
        kStepTokens,     // the token reader goes on from the cursor
        kStepPostfix,    // ++ or -- after the value
        kStepBinary,     // an operator and its right operand
        kStepMember,     // . or :: and a name
        kStepSubscript,  // [ ... ]
        kStepCall,       // ( ... )
    };
    struct Step {
        StepKind kind = kStepTokens;
        u32 operatorCode = 0;
        int precedence = 0;              // the right operand's, for kStepBinary
        u32 position = 0;                // the cursor where the token reader meets the token
        u32 next = 0;                    // the cursor just past it
        PLParenthesis* group = nullptr;  // kStepSubscript, kStepCall
    };

    // What the record was made for: the same start token read with another
    // precedence or up to another end is read from the tokens.
    int minimumPrecedence = 0;
    u32 end = 0;

    PrimaryKind primary = kPrimaryTokens;
    PLCode* primaryToken = nullptr;
    u32 primaryOperator = 0;  // kPrimaryPrefix
    int primaryPrecedence = 0;
    u32 afterPrimary = 0;     // the cursor just past the first term's token
    std::vector<Step> steps;  // ends with kStepReturn or kStepTokens
};

}  // namespace Pellion
