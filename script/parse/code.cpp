// Code-tree nodes and the keyword and operator tables.
#include "script/parse/code.h"

#include "script/core/pl_object.h"
#include "script/parse/resolved_expression.h"

// Holds the working parts of the code tree: the texts that turn a word into a keyword or operator
// code, the ownership of nodes, and the walks from a group up to its script. A group owns what is
// appended to it and deletes it with itself, while parent links are plain pointers used only for
// climbing. The lookup tables are fixed once built; the resolved record on a node is the one thing
// here that threads may race to set.
PL_IMPLEMENT_CLASS(PLCode, NBXObject);
PL_IMPLEMENT_CLASS(PLCodeLiteral, PLCode);
PL_IMPLEMENT_CLASS(PLCodeControl, PLCode);
PL_IMPLEMENT_CLASS(PLCodeOperator, PLCode);
PL_IMPLEMENT_CLASS(PLCodeSymbol, PLCode);
PL_IMPLEMENT_CLASS(PLParenthesis, PLCode);
PL_IMPLEMENT_CLASS(PLScript, PLParenthesis);

namespace Pellion {

// Indexed by PLKeyword, so the order must match that enum: "for" stands at 6, which is
// kKeywordFor.
const char16_t* const kKeywordTexts[kKeywordCount] = {
    u"import",       u"class",    u"struct",   u"function", u"extends", u"implements", u"for",
    u"while",        u"do",       u"if",       u"else",     u"switch",  u"case",       u"default",
    u"break",        u"continue", u"try",      u"catch",    u"throw",   u"return",     u"with",
    u"synchronized", u"static",   u"abstract", u"native",   u"const",   u"public",     u"protected",
    u"private",      u"var",      u"void",     u"boolean",  u"byte",    u"short",      u"char",
    u"int",          u"long",     u"float",    u"double",   u"this",    u"super",      u"extern",
};

// Rows follow PLOperator, and the columns are text, flags, then binary, prefix and postfix ranks.
// "-" has flags 3 (binary and prefix) with ranks 13 and 15, so as a prefix it ranks above "*" at
// 14.
const PLOperatorInfo kOperatorTable[kOperatorCount] = {
    {u"+", 3, 13, 15, 0},    {u"-", 3, 13, 15, 0},        {u"*", 1, 14, 0, 0},
    {u"/", 1, 14, 0, 0},     {u"%", 1, 14, 0, 0},         {u"&", 1, 11, 0, 0},
    {u"|", 1, 10, 0, 0},     {u"^", 1, 9, 0, 0},          {u"~", 2, 0, 15, 0},
    {u">>>", 1, 8, 0, 0},    {u"<<", 1, 8, 0, 0},         {u">>", 1, 8, 0, 0},
    {u"++", 6, 0, 15, 16},   {u"--", 6, 0, 15, 16},       {u"==", 1, 7, 0, 0},
    {u"!=", 1, 7, 0, 0},     {u"<=", 1, 7, 0, 0},         {u"<", 1, 7, 0, 0},
    {u">=", 1, 7, 0, 0},     {u">", 1, 7, 0, 0},          {u"===", 1, 7, 0, 0},
    {u"!==", 1, 7, 0, 0},    {u"&&", 9, 6, 0, 0},         {u"||", 9, 5, 0, 0},
    {u"!", 2, 0, 15, 0},     {u"=", 0x11, 3, 0, 0},       {u"+=", 0x11, 3, 0, 0},
    {u"-=", 0x11, 3, 0, 0},  {u"*=", 0x11, 3, 0, 0},      {u"/=", 0x11, 3, 0, 0},
    {u"%=", 0x11, 3, 0, 0},  {u"&=", 0x11, 3, 0, 0},      {u"|=", 0x11, 3, 0, 0},
    {u"^=", 0x11, 3, 0, 0},  {u">>>=", 0x11, 3, 0, 0},    {u"<<=", 0x11, 3, 0, 0},
    {u">>=", 0x11, 3, 0, 0}, {u"::", 9, 19, 0, 0},        {u".", 9, 18, 0, 0},
    {u".*", 1, 17, 0, 0},    {u"instanceof", 1, 7, 0, 0}, {u"new", 2, 0, 15, 0},
    {u"?", 9, 4, 0, 0},      {u":", 1, 2, 0, 0},          {u",", 1, 1, 0, 0},
    {u";", 4, 0, 0, 0},      {u"->", 1, 0, 0, 0},
};

PLCode::~PLCode() {
    delete resolved_.load(std::memory_order_acquire);
}

const PLResolvedExpression* PLCode::PublishResolved(PLResolvedExpression* record) {
    PLResolvedExpression* expected = nullptr;
    // The strong form matters: a weak exchange may fail with expected still null, and the caller
    // would then get null after its record was deleted. On failure expected holds the winner's
    // record.
    if (resolved_.compare_exchange_strong(expected, record, std::memory_order_acq_rel))
        return record;
    delete record;
    return expected;
}

PLCodeLiteral::~PLCodeLiteral() {
    PLObject::Release(value_);
}

PLParenthesis::~PLParenthesis() {
    // Deeply nested groups are taken apart with a work list, not recursion,
    // so that a hostile text of many brackets cannot exhaust the stack.
    SSystem::SPointerArray<PLCode> pending(std::move(children_));
    children_ = SSystem::SPointerArray<PLCode>();
    // Takes the last node each time; a group's children join the list before the group is deleted.
    // Imported scripts have the same kind and are unpacked too.
    while (pending.GetLength()) {
        PLCode* node = pending[pending.GetLength() - 1];
        pending.RemoveAt(pending.GetLength() - 1);
        if (node->GetKind() == kCodeParenthesis) {
            auto* group = static_cast<PLParenthesis*>(node);
            for (u32 i = 0; i < group->children_.GetLength(); ++i)
                NBX_IGNORE_STATUS(
                    pending.Add(group->children_[i]),
                    "without memory a child is left undeleted: a leak, never a fault");
            // Emptied so that the group's own destructor, run by the delete below, finds nothing
            // to delete a second time.
            group->children_.RemoveAll();
        }
        delete node;
    }
}

bool PLParenthesis::Append(PLCode* node) {
    if (children_.Add(node) >= 0)
        return true;
    // The node is gone after a failure, so the caller must not touch it again.
    delete node;
    return false;
}

namespace {

// A table's texts grouped by their first unit (units past ASCII, and the
// empty text, share one group): a word is compared only with the texts
// that start as it does, in the table's order, so the first text equal
// to it is the one a scan of the whole table finds. Every token of every
// text read is looked up here.
template <u32 N>
class WordIndex {
public:
    template <class TextOf>
    explicit WordIndex(TextOf textOf) {
        // The bound also keeps the running totals in first_ within a byte, as they never exceed N.
        static_assert(N < 256, "indices are kept in bytes");
        u32 counts[kGroups] = {};
        for (u32 i = 0; i < N; ++i) {
            names_[i] = PLName(textOf(i));
            ++counts[GroupOf(names_[i])];
        }
        u32 next[kGroups];
        first_[0] = 0;
        // Running totals give each group its slice of order_. Among the keywords one starts with
        // 'a' and three with 'b', so 'b' owns slots 1 to 3.
        for (u32 g = 0; g < kGroups; ++g) {
            next[g] = first_[g];
            first_[g + 1] = static_cast<u8>(first_[g] + counts[g]);
        }
        // Going upward keeps table order inside a group: the 'b' slots receive 14, 31 and 32.
        for (u32 i = 0; i < N; ++i)
            order_[next[GroupOf(names_[i])]++] = static_cast<u8>(i);
    }

    int Find(PLName text) const {
        const u32 g = GroupOf(text);
        // A group without texts has equal bounds, so the loop is skipped and the answer is -1.
        for (u32 k = first_[g]; k < first_[g + 1]; ++k) {
            if (names_[order_[k]] == text)
                return order_[k];
        }
        return -1;
    }

private:
    static constexpr u32 kGroups = 129;
    // The empty test must come first, before text[0] is read.
    static u32 GroupOf(PLName text) { return text.empty() || text[0] >= 128 ? 128 : text[0]; }

    PLName names_[N];
    u8 order_[N] = {};
    u8 first_[kGroups + 1] = {};
};

}  // namespace

int PLScript::FindKeyword(PLName text) {
    // Built on the first call; the language makes that initialisation safe between threads.
    static const WordIndex<kKeywordCount> keywords([](u32 i) { return kKeywordTexts[i]; });
    return keywords.Find(text);
}

int PLScript::FindOperator(PLName text) {
    static const WordIndex<kOperatorCount> operators([](u32 i) { return kOperatorTable[i].text; });
    return operators.Find(text);
}

PLScript* FindScriptOf(PLCode* node) {
    while (node) {
        // Only groups know their parent, so a flat token answers null at once.
        if (node->GetKind() != kCodeParenthesis)
            return nullptr;
        auto* group = static_cast<PLParenthesis*>(node);
        // Stops at the nearest script, so a node inside an imported script finds that one, not its
        // includer.
        if (group->GetBracket() == kBracketScript) {
            auto* script = static_cast<PLScript*>(group->DynamicCast(&PLScript::classInfo));
            if (script)
                return script;
        }
        node = group->GetParent();
    }
    return nullptr;
}

void MarkFunctionCodeOf(PLParenthesis* body) {
    PLScript* outermost = nullptr;
    // Climbs to the very top, each script found replacing the one before, so only the outermost
    // gets the mark.
    for (PLParenthesis* group = body; group; group = group->GetParent()) {
        if (group->GetBracket() == kBracketScript)
            if (auto* script = static_cast<PLScript*>(group->DynamicCast(&PLScript::classInfo)))
                outermost = script;
    }
    if (outermost)
        outermost->MarkFunctionCode();
}

}  // namespace Pellion
