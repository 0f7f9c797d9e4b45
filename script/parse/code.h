// The code tree of a source text: tokens and bracket groups, nothing more.
// Every (, [ and { opens a group whose children are the tokens up to the
// matching closer; everything else is a flat token. The interpreter reads
// the tree through PLCodeStream; what it learns reading an expression once
// stays on the expression's first token (PLResolvedExpression).
#pragma once

#include <atomic>

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/string/string.h"
#include "script/core/machine_services.h"
#include "script/core/pl_object.h"

namespace SSystem {
class SParserErrorInterface;
class SStringParser;
}  // namespace SSystem

namespace Pellion {

class PLContext;
class PLSourceParser;
struct PLResolvedExpression;

// Node kinds.
enum PLCodeKind : u32 {
    kCodeLiteral = 0,
    kCodeControl = 1,
    kCodeOperator = 2,
    kCodeParenthesis = 3,
    kCodeSymbol = 4,
};

// Bracket types of a group.
enum PLBracket : i32 {
    kBracketScript = -1,
    kBracketRound = 0,
    kBracketSquare = 1,
    kBracketCurly = 2,
};

// Keyword codes: the 42 keywords, then the statement marker.
enum PLKeyword : u32 {
    kKeywordImport = 0,
    kKeywordClass,
    kKeywordStruct,
    kKeywordFunction,
    kKeywordExtends,
    kKeywordImplements,
    kKeywordFor,
    kKeywordWhile,
    kKeywordDo,
    kKeywordIf,
    kKeywordElse,
    kKeywordSwitch,
    kKeywordCase,
    kKeywordDefault,
    kKeywordBreak,
    kKeywordContinue,
    kKeywordTry,
    kKeywordCatch,
    kKeywordThrow,
    kKeywordReturn,
    kKeywordWith,
    kKeywordSynchronized,
    kKeywordStatic,
    kKeywordAbstract,
    kKeywordNative,
    kKeywordConst,
    kKeywordPublic,
    kKeywordProtected,
    kKeywordPrivate,
    kKeywordVar,
    kKeywordVoid,
    kKeywordBoolean,
    kKeywordByte,
    kKeywordShort,
    kKeywordChar,
    kKeywordInt,
    kKeywordLong,
    kKeywordFloat,
    kKeywordDouble,
    kKeywordThis,
    kKeywordSuper,
    kKeywordExtern,
    kKeywordCount,          // 42 keywords
    kStatementMarker = 42,  // control token inserted before statements
};

// Operator codes.
enum PLOperator : u32 {
    kOpPlus = 0,
    kOpMinus,
    kOpMultiply,
    kOpDivide,
    kOpModulo,
    kOpBitAnd,
    kOpBitOr,
    kOpBitXor,
    kOpBitNot,
    kOpShiftRightUnsigned,
    kOpShiftLeft,
    kOpShiftRight,
    kOpIncrement,
    kOpDecrement,
    kOpEqual,
    kOpNotEqual,
    kOpLessOrEqual,
    kOpLess,
    kOpGreaterOrEqual,
    kOpGreater,
    kOpIdentical,
    kOpNotIdentical,
    kOpLogicalAnd,
    kOpLogicalOr,
    kOpNot,
    kOpAssign,
    kOpAddAssign,
    kOpSubtractAssign,
    kOpMultiplyAssign,
    kOpDivideAssign,
    kOpModuloAssign,
    kOpBitAndAssign,
    kOpBitOrAssign,
    kOpBitXorAssign,
    kOpShiftRightUnsignedAssign,
    kOpShiftLeftAssign,
    kOpShiftRightAssign,
    kOpScope,
    kOpMember,
    kOpMemberPointer,
    kOpInstanceOf,
    kOpNew,
    kOpConditional,
    kOpColon,
    kOpComma,
    kOpSemicolon,
    kOpArrow,
    kOperatorCount,  // 47
};

// Operator flags.
enum : u32 {
    kOpFlagBinary = 1,
    kOpFlagPrefix = 2,
    kOpFlagPostfix = 4,
    kOpFlagSpecial = 8,
    kOpFlagRightAssociative = 0x10,
};

struct PLOperatorInfo {
    const char16_t* text;
    u32 flags;
    int binary;
    int prefix;
    int postfix;
};

// The 42 keyword texts and the 47 operators with their attributes.
extern const char16_t* const kKeywordTexts[kKeywordCount];
extern const PLOperatorInfo kOperatorTable[kOperatorCount];

class PLCode : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    ~PLCode() override;
    PLCode(const PLCode&) = delete;
    PLCode& operator=(const PLCode&) = delete;
    u32 GetKind() const { return kind_; }
    // Index of a UTF-16 unit in the source text of the enclosing script.
    u32 GetPosition() const { return position_; }

    // The resolved form of the expression that starts at this token, or
    // null while none was made.
    const PLResolvedExpression* GetResolved() const {
        return resolved_.load(std::memory_order_acquire);
    }
    // Publishes a record (taken over); when another thread published one
    // first, the record is deleted and the first one answered.
    const PLResolvedExpression* PublishResolved(PLResolvedExpression* record);

protected:
    PLCode(u32 kind, u32 position) : kind_(kind), position_(position) {}

private:
    u32 kind_;
    u32 position_;
    std::atomic<PLResolvedExpression*> resolved_{nullptr};
};

class PLCodeLiteral : public PLCode {
    NBX_DECLARE_CLASS()

public:
    // Takes over the value's reference.
    PLCodeLiteral(PLObject* value, u32 position) : PLCode(kCodeLiteral, position), value_(value) {}
    ~PLCodeLiteral() override;
    PLObject* GetValue() const { return value_; }

private:
    PLObject* value_;
};

class PLCodeControl : public PLCode {
    NBX_DECLARE_CLASS()

public:
    PLCodeControl(u32 keyword, u32 position) : PLCode(kCodeControl, position), keyword_(keyword) {}
    u32 GetKeyword() const { return keyword_; }

private:
    u32 keyword_;
};

class PLCodeOperator : public PLCode {
    NBX_DECLARE_CLASS()

public:
    PLCodeOperator(u32 code, u32 position) : PLCode(kCodeOperator, position), code_(code) {}
    u32 GetOperator() const { return code_; }

private:
    u32 code_;
};

class PLCodeSymbol : public PLCode {
    NBX_DECLARE_CLASS()

public:
    PLCodeSymbol(const SSystem::SString& name, u32 position)
        : PLCode(kCodeSymbol, position), name_(name) {}
    const SSystem::SString& GetName() const { return name_; }
    // Where the name stood the last time it was looked up as a class.
    PLClassHint& GetClassHint() const { return classHint_; }
    // Where the name stood the last times it was looked up as a variable.
    PLScopeHints& GetScopeHints() const { return scopeHints_; }

private:
    SSystem::SString name_;
    mutable PLClassHint classHint_;
    mutable PLScopeHints scopeHints_;
};

class PLParenthesis : public PLCode {
    NBX_DECLARE_CLASS()

public:
    PLParenthesis(PLParenthesis* parent, i32 bracket, u32 position)
        : PLCode(kCodeParenthesis, position), parent_(parent), bracket_(bracket) {}
    // Destroys the children (without recursion: nesting may be deep).
    ~PLParenthesis() override;

    PLParenthesis* GetParent() const { return parent_; }
    i32 GetBracket() const { return bracket_; }
    SSystem::SPointerArray<PLCode>& GetChildren() { return children_; }
    const SSystem::SPointerArray<PLCode>& GetChildren() const { return children_; }
    // Takes over the node; false (node deleted) when it cannot be stored.
    bool Append(PLCode* node);

private:
    PLParenthesis* parent_;
    i32 bracket_;
    SSystem::SPointerArray<PLCode> children_;
};

// The root of the tree of one source text.
class PLScript : public PLParenthesis {
    NBX_DECLARE_CLASS()

public:
    // One record of the condition stack of conditional blocks.
    struct Condition {
        u32 kind;   // 0 after the opening directive, 1 after an alternative
        u32 state;  // 0 none taken yet, 2 this branch taken, 1 taken before
    };
    // A named record that scripts carry along (neither read nor filled here).
    struct NamedRecord {
        SSystem::SString name;
        NBXObject* record = nullptr;  // owned
        ~NamedRecord() { delete record; }
    };
    // Tokeniser flags.
    enum : u32 {
        kTokeniseNoComments = 1,
        kTokeniseNoDirectives = 2,
    };

    PLScript();
    // A script imported into `parent` (a group of the importing script).
    explicit PLScript(PLParenthesis* parent);
    ~PLScript() override;

    // Reads the file (encoding detected) and tokenises it: 0, or 1 when it
    // cannot be read.
    virtual int LoadFile(PLContext* ctx, const char16_t* path,
                         SSystem::SParserErrorInterface* errors);
    // Tokenises from the parser's position; keeps the parser's whole text.
    virtual int LoadParser(PLContext* ctx, SSystem::SStringParser& parser,
                           SSystem::SParserErrorInterface* errors);
    // Appends the tokens of the parser's text to the group. Errors are
    // reported, never returned: the answer is 0.
    virtual int Tokenise(PLParenthesis* group, PLContext* ctx, u32 flags,
                         SSystem::SStringParser& parser, SSystem::SParserErrorInterface* errors);
    virtual int LoadText(PLContext* ctx, const SSystem::SString& text,
                         SSystem::SParserErrorInterface* errors);
    virtual int LoadBuffer(PLContext* ctx, const char16_t* characters, u32 length,
                           SSystem::SParserErrorInterface* errors);

    // Keyword 0..41 or -1; operator 0..46 or -1.
    static int FindKeyword(PLName text);
    static int FindOperator(PLName text);

    // Text is active when every open conditional block takes its branch.
    bool IsTextActive() const;

    // Directive handlers. `text` is a cursor over the directive line after
    // its word (continuation lines joined); `source` is the cursor of the
    // text being tokenised, placed just after the directive line, where
    // messages are reported. `group` is the current group (imports go there).
    void DirectiveIf(PLContext* ctx, PLSourceParser& text, SSystem::SStringParser& source,
                     SSystem::SParserErrorInterface* errors);
    void DirectiveElseIf(PLContext* ctx, PLSourceParser& text, SSystem::SStringParser& source,
                         SSystem::SParserErrorInterface* errors);
    void DirectiveElse(PLContext* ctx, PLSourceParser& text, SSystem::SStringParser& source,
                       SSystem::SParserErrorInterface* errors);
    void DirectiveEndIf(PLContext* ctx, PLSourceParser& text, SSystem::SStringParser& source,
                        SSystem::SParserErrorInterface* errors);
    void DirectiveDefine(PLContext* ctx, PLSourceParser& text, SSystem::SStringParser& source,
                         SSystem::SParserErrorInterface* errors);
    void DirectiveImport(PLContext* ctx, PLSourceParser& text, SSystem::SStringParser& source,
                         SSystem::SParserErrorInterface* errors, PLParenthesis* group);

    const SSystem::SString& GetFileName() const { return fileName_; }
    void SetFileName(const SSystem::SString& name) { fileName_ = name; }
    const SSystem::SString& GetSourceText() const { return sourceText_; }
    bool GetMarkerOption() const { return markerOption_; }
    void SetMarkerOption(bool on) { markerOption_ = on; }
    SSystem::SArray<Condition>& GetConditions() { return conditions_; }
    SSystem::SObjectArray<NamedRecord>& GetNamedRecords() { return namedRecords_; }
    // Whether a function body lies in this tree: a function made from it
    // may outlive whoever ran the text, so the tree must be kept.
    bool HoldsFunctionCode() const { return holdsFunctionCode_; }
    void MarkFunctionCode() { holdsFunctionCode_ = true; }

private:
    // Reads the directive at `at` (just past the '#'); answers the index
    // just past the directive line.
    u32 HandleDirective(PLContext* ctx, SSystem::SStringParser& source, u32 at,
                        SSystem::SParserErrorInterface* errors, PLParenthesis* group);
    // Evaluates a condition's text; false when it fails.
    bool EvaluateCondition(PLContext* ctx, PLSourceParser& text,
                           SSystem::SParserErrorInterface* errors);

    SSystem::SArray<Condition> conditions_;
    u32 importDepth_ = 0;  // files being imported into this script's text
    SSystem::SString fileName_;
    SSystem::SString sourceText_;
    bool markerOption_ = false;
    bool holdsFunctionCode_ = false;
    SSystem::SObjectArray<NamedRecord> namedRecords_;
};

// The script at the root of a node's tree, or null.
PLScript* FindScriptOf(PLCode* node);
// Marks the outermost script of a function body's tree (an imported
// script's includer) as holding function code.
void MarkFunctionCodeOf(PLParenthesis* body);

}  // namespace Pellion
