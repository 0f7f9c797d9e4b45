// SUsageMatcher: the shared usage matcher hosted on SStringParser, with the
// runtime layer's error texts and capture lists.
#include "runtime/parse/usage_matcher.h"

#include <new>

#include "base/usage/usage_matcher.h"
#include "base/usage/usage_pattern.h"

namespace SSystem {

using nbx::usage::Fault;
using nbx::usage::UsageRun;
using SUsage = SUsageMatcher::SUsage;

const NBXClassInfo SUsageMatcher::classInfo = {"SSystem::SUsageMatcher", &NBXObject::classInfo,
                                               nullptr};

namespace {

// This tail and the next begin with a blank because the element's text is put in front of them.
// Each must also make sense alone, as it is the fallback when composing finds no memory.
constexpr const char16_t kMismatchTail[] = u" と一致しません";
constexpr const char16_t kSymbolTail[] = u" 記号が見つかりません";
constexpr const char16_t kDecimalText[] = u"10進数文字列ではありません";
constexpr const char16_t kTrailingText[] = u"末尾に不正な文字を発見しました";
constexpr const char16_t kClassText[] = u"文字コードが適合しません";
constexpr const char16_t kNoFormText[] = u"適合する書式が見つかりません";
constexpr const char16_t kTooComplexText[] = u"書式が複雑すぎて照合できません";
constexpr const char16_t kNoCaptureStartText[] = u"パラメータの開始位置が見つかりません";

// The pattern parser as the shared pattern reader sees it.
class ParserPatternReader final : public nbx::usage::PatternReader {
public:
    explicit ParserPatternReader(SStringParser& pattern) : pattern_(pattern) {}
    u32 GetLength() override { return pattern_.GetParsedLength(); }
    char16_t CharAt(u32 index) override { return pattern_.GetParsedText()[index]; }
    // Borrows the parser's own tokeniser, so that a pattern is split into words as the text is.
    // ReadWord moves the position, so it is saved and put back. Blanks at start are passed first
    // and lie before the returned end.
    u32 TokenEnd(u32 start) override {
        const u32 saved = pattern_.GetPosition();
        pattern_.SetPosition(start);
        SString word;
        NBX_IGNORE_STATUS(pattern_.ReadWord(word), "only where the word ends is asked");
        const u32 end = pattern_.GetPosition();
        pattern_.SetPosition(saved);
        return end;
    }

private:
    SStringParser& pattern_;
};

// Turns the array's index result into the success flag that the tree builder takes as a template
// argument; a negative index means that the child was not stored.
[[nodiscard]] bool AddUsageChild(SUsage& parent, SUsage* child) {
    return parent.children.Add(child) >= 0;
}

using UsageTreeBuilder = nbx::usage::UsageTreeBuilder<SUsage, AddUsageChild>;

SString SyntaxMessage(const nbx::usage::SyntaxError& error) {
    using nbx::usage::SyntaxFault;
    switch (error.fault) {
        case SyntaxFault::kUnknownTokenType: {
            SString text(u"%");
            // The offending character is put after the '%' if there is one. If memory runs out on
            // the way, the fixed part is returned alone.
            if ((error.hasCharacter && !text.AppendChar(error.character)) ||
                !text.Append(u" は定義されていないトークンタイプの指定です"))
                return SString(u" は定義されていないトークンタイプの指定です");
            return text;
        }
        case SyntaxFault::kBadCharacterCode:
            return SString(u"%## による文字コードの書式が不正です");
        case SyntaxFault::kDoubleCaptureStart:
            return SString(u"() 括弧が二重に定義されています");
        case SyntaxFault::kCaptureEndWithoutStart:
            return SString(u"')' 括弧に対応する '(' 括弧がありません");
        case SyntaxFault::kTooDeep:
            return SString(u"書式の括弧の入れ子が深すぎます");
        // These have no text of their own and leave the switch for the memory message below.
        case SyntaxFault::kOutOfMemory:
        case SyntaxFault::kNone:
            break;
    }
    return SString(u"メモリ確保に失敗しました");
}

// Holds back the failure texts of one outermost operation: an optional group
// or an alternative that fails inside a match that succeeds must not report
// an error. Only the failure that ends the operation is passed on, at its own
// position; a capture end without a start is passed on at once.
class DeferredErrors final : public SParserErrorInterface {
public:
    // Keeps only the pointer, so the target must outlive this object. MatchElement and
    // MatchSequence create one on the stack for a single outermost call.
    explicit DeferredErrors(SParserErrorInterface* target) : target_(target) {}
    void OutputError(SStringParser* parser, const char16_t* message) override {
        // A later failure replaces an earlier one. The text is copied because Fail passes a
        // pointer into a local string that is gone by the time of Flush.
        NBX_IGNORE_STATUS(pending_.Assign(message),
                          "the failure is still passed on, then without its text");
        // The position is kept with the text, because the matcher may move the parser before the
        // failure is reported.
        position_ = parser ? parser->GetPosition() : 0;
        hasPending_ = true;
    }
    void PassOn(SStringParser* parser, const char16_t* message) {
        target_->OutputError(parser, message);
    }
    // Only the flag is reset; the old text is ignored until the next failure overwrites it.
    void Clear() { hasPending_ = false; }
    void Flush(SStringParser& parser) {
        if (!hasPending_)
            return;
        // The parser is moved to the stored position only for the report, since the target may
        // read the position from it, and then put back for the caller.
        hasPending_ = false;
        const u32 saved = parser.GetPosition();
        parser.SetPosition(position_);
        target_->OutputError(&parser, pending_.GetText());
        parser.SetPosition(saved);
    }

private:
    SParserErrorInterface* target_;
    SString pending_;
    u32 position_ = 0;
    bool hasPending_ = false;
};

}  // namespace

// The parser and the matcher as the shared matcher's host.
class SUsageMatcherHost : public nbx::usage::NodeFields<SUsage> {
public:
    using Node = SUsage;
    using Captures = SObjectArray<SString>;
    using Message = SParserErrorInterface*;
    using Result = int;
    using Matcher = nbx::usage::Matcher<SUsageMatcherHost>;

    // %n needs a digit; a symbol skip passes escapes, so a later start can
    // find a symbol that an earlier one passed over.
    static constexpr bool kDecimalMatchesAtEnd = false;
    static constexpr bool kSymbolSkipIsMonotone = false;

    // Holds references only and is created anew for each call, so it must not outlive the matcher
    // or the parser.
    SUsageMatcherHost(SUsageMatcher& matcher, SStringParser& parser) : m_(matcher), p_(parser) {}

    // Valid only while a run is open: the member functions create their RunScope before they hand
    // the host to the shared matcher.
    UsageRun& Run() { return *m_.run_; }

    u32 Position() { return p_.GetPosition(); }
    void SetPosition(u32 position) { p_.SetPosition(position); }
    u32 Length() { return p_.GetParsedLength(); }
    const char16_t* Text() { return p_.GetParsedText(); }
    // Leading blanks are not skipped here; that is the separate step SkipSpace.
    void ScanToken() { p_.SkipTokenChars(); }
    void SkipSpace() { p_.SkipBlanks(); }
    // Stops on the symbol, not after it. With flags 0, a backslash escapes the next character when
    // the symbol is a quote.
    void SkipToSymbol(char16_t symbol) { p_.SkipEnclosed(symbol, 0); }
    // In wildcard expression mode one step passes a whole term, so the search does not start again
    // inside a quoted string or bracket group: from "(a b) c" it goes straight to c. In other
    // modes it goes to a. Blanks are passed afterwards so that the next try begins at a token.
    void StepForSearch(int mode, int /*kind*/) {
        if (mode == SUsageMatcher::utWildCardExpression)
            p_.SkipTerm(0);
        else
            p_.SkipTokenChars();
        p_.SkipBlanks();
    }

    static u32 ChildCount(const Node& node) { return node.children.GetLength(); }
    static Node* Child(const Node& node, u32 index) { return node.children.GetAt(index); }
    // Compares addresses, not contents, so two equal elements in one sequence are told apart.
    static i32 IndexOf(const Node& parent, const Node& child) {
        for (u32 i = 0; i < parent.children.GetLength(); ++i) {
            if (parent.children.GetAt(i) == &child)
                return static_cast<i32>(i);
        }
        return -1;
    }

    u32 CaptureCount(Captures& list) { return list.GetLength(); }
    // Drops the captures from index count to the end, so a list can go back to an earlier length.
    void TruncateCaptures(Captures& list, u32 count) { list.RemoveAt(count, list.GetLength()); }
    void AppendCapture(Captures& list, u32 begin, u32 end) {
        // A capture that finds no memory aborts the run (UsageRun::Abort).
        SString* text =
            new (std::nothrow) SString(p_.GetParsedText() + begin, static_cast<int>(end - begin));
        // The constructor cannot report a failure, so a length that differs from the range is
        // taken as lack of memory. The text is not in the list yet and must be deleted here.
        if (!text || text->GetLength() != end - begin) {
            delete text;
            Run().Abort();
        } else if (list.Add(text) < 0) {
            Run().Abort();  // the list has deleted it
        }
    }
    void AppendEmptyCapture(Captures& list) {
        SString* text = new (std::nothrow) SString(u"");
        // No length check is needed as above, since the text is empty in any case.
        if (!text || list.Add(text) < 0)
            Run().Abort();  // the list deletes what it cannot store
    }
    // Hands over the objects themselves, without copying the texts, and appends them in their
    // order.
    void MoveCaptures(Captures& from, Captures& to) {
        for (u32 i = 0; i < from.GetLength(); ++i) {
            if (to.Add(from.GetAt(i)) < 0)
                Run().Abort();  // the list has deleted it
        }
        // The qualified call empties the list as a plain pointer array. The object array's own
        // RemoveAll must not be used, because the texts now belong to the other list.
        from.SPointerArray<SString>::RemoveAll();
    }

    // 0 is a match and 1 a failure, the same convention as the public functions' int results.
    static bool IsMatch(Result result) { return result == 0; }
    static Result Matched() { return 0; }
    // Always returns the failure result; the rest only builds the report. Without an error output
    // no text is composed, which saves the allocations.
    Result Fail(Fault fault, const Node& element, u32 foundBegin, u32 foundEnd, Message err) {
        if (!err)
            return 1;
        // The fixed texts are passed as they are; a composed one that finds
        // no memory falls back to its fixed tail.
        SString composed;
        const char16_t* text = u"";
        switch (fault) {
            case Fault::kMismatch:
                // The chain stops at the first step that fails. With "abc" found and "def" as the
                // element's text, the message is "abc が def と一致しません".
                text = composed.Assign(p_.GetParsedText() + foundBegin,
                                       static_cast<int>(foundEnd - foundBegin)) &&
                               composed.Append(u" が ") && composed.Append(element.text) &&
                               composed.Append(kMismatchTail)
                           ? composed.GetText()
                           : kMismatchTail;
                break;
            case Fault::kSymbolNotFound:
                text = composed.Assign(element.text) && composed.Append(kSymbolTail)
                           ? composed.GetText()
                           : kSymbolTail;
                break;
            case Fault::kNotDecimal:
                text = kDecimalText;
                break;
            case Fault::kTrailingText:
                text = kTrailingText;
                break;
            case Fault::kClassMismatch:
                text = kClassText;
                break;
            case Fault::kNoMatchingForm:
                text = kNoFormText;
                break;
            case Fault::kTooComplex:
                text = kTooComplexText;
                break;
        }
        const u32 saved = p_.GetPosition();
        // The report points at the later of the two places: with the parser at 10 and the found
        // text at 12, it is made at 12. The parser then goes back to 10, so reporting does not
        // disturb the match.
        p_.SetPosition(foundBegin > saved ? foundBegin : saved);
        err->OutputError(&p_, text);
        p_.SetPosition(saved);
        return 1;
    }
    void ClearMessage(Message err) {
        // The output is a DeferredErrors only below an outermost call that was given one. For null
        // the cast gives null and nothing happens.
        if (auto* deferred = dynamic_cast<DeferredErrors*>(err))
            deferred->Clear();
    }
    void CaptureEndWithoutStart(Message err) {
        // Goes round the deferral, so this message is reported even if the match succeeds in the
        // end. Without a deferring output it goes straight to the one given.
        if (auto* deferred = dynamic_cast<DeferredErrors*>(err))
            deferred->PassOn(&p_, kNoCaptureStartText);
        else if (err)
            err->OutputError(&p_, kNoCaptureStartText);
    }
    i32 AlternativesResult(i32 smallest) {
        // Only a position inside the text is a find: in a text of length 10, 9 is returned, while
        // 10 and a negative value both give -1.
        return smallest >= 0 && static_cast<u32>(smallest) < p_.GetParsedLength() ? smallest : -1;
    }

    // Nested calls go back through the matcher's member functions. They find the run already open
    // there, so the same error output is passed on without a second deferral.
    Result CallMatchElement(Node& node, Message err, Captures* captures) {
        return m_.MatchElement(&p_, &node, captures, err);
    }
    Result CallMatchSequence(Node& node, u32 first, Message err, Captures* captures) {
        return m_.MatchSequence(&p_, &node, static_cast<int>(first), captures, err);
    }
    i32 CallFindNext(Node& node, u32 first, int mode) {
        return m_.FindNext(&p_, &node, static_cast<int>(first), mode);
    }
    i32 CallFindElement(Node* parent, i32 index, Node& element, int mode) {
        return m_.FindElement(&p_, parent, index, &element, mode);
    }

private:
    SUsageMatcher& m_;
    SStringParser& p_;
};

namespace {

// The run of the outermost operation on parser with node's pattern.
nbx::usage::UsageRunScope RunScope(UsageRun*& slot, const SStringParser& parser,
                                   const SUsage& node) {
    // The first call on a matcher fills the slot, and calls nested in it share that run. The node
    // count is handed over as a function, and it refers to node, which must stay alive during the
    // construction.
    return nbx::usage::UsageRunScope(slot, parser.GetParsedLength(), [&node] {
        return nbx::usage::CountTreeNodes<SUsageMatcherHost>(node);
    });
}

}  // namespace

SUsageMatcher::~SUsageMatcher() {
    // The matcher owns its pattern tree.
    ClearUsage();
}

int SUsageMatcher::SetUsageAndMatch(SStringParser* parser, const char16_t* usage,
                                    SObjectArray<SString>* captures, SParserErrorInterface* err) {
    // SetUsage uses its error output without a null test when memory runs out, so null is replaced
    // here.
    SParserErrorInterface silent;
    if (!err)
        err = &silent;
    const int result = SetUsage(usage, err);
    // A pattern that cannot be read returns its error at once, and the text is not touched.
    return result ? result : Match(parser, captures, err);
}

int SUsageMatcher::SetUsageAndFind(SStringParser* parser, const char16_t* usage, int mode,
                                   SParserErrorInterface* err) {
    // The output serves only the reading of the pattern; Find reports through its result alone.
    SParserErrorInterface silent;
    if (!err)
        err = &silent;
    const int result = SetUsage(usage, err);
    return result ? result : Find(parser, mode);
}

// Replaces any earlier pattern, and a null usage is read as an empty one. The output must not be
// null. The former tree is freed before the new one is built, so a failure here does not bring it
// back.
int SUsageMatcher::SetUsage(const char16_t* usage, SParserErrorInterface* err) {
    SStringParser pattern(usage ? usage : u"");
    ClearUsage();
    root_ = new (std::nothrow) SUsage(nbx::usage::kSequence);
    if (!root_) {
        err->OutputError(&pattern, u"メモリ確保に失敗しました");
        return 1;
    }
    hasRoot_ = true;
    return ParseUsage(root_, &pattern, err);
}

// Reads from the pattern's current position to its end and adds the elements below root. Returns 0
// or 1. On success the pattern is left where reading ended.
int SUsageMatcher::ParseUsage(SUsage* root, SStringParser* pattern, SParserErrorInterface* err) {
    ParserPatternReader reader(*pattern);
    UsageTreeBuilder builder(*root);
    const nbx::usage::SyntaxError error = nbx::usage::ParsePattern(
        reader, builder, pattern->GetPosition(), pattern->GetParsedLength());
    if (!error) {
        pattern->SetPosition(error.position);
        return 0;
    }
    // The report points at where the faulty level of the pattern began.
    pattern->SetPosition(error.levelStart);
    // Kept in a variable so that the text passed to OutputError stays valid during the call.
    const SString message = SyntaxMessage(error);
    if (err)
        err->OutputError(pattern, message.GetText());
    return 1;
}

// Resetting the pointer lets this be called repeatedly, as SetUsage and then the destructor do.
void SUsageMatcher::ClearUsage() {
    delete root_;
    root_ = nullptr;
    hasRoot_ = false;
}

// Matches at the parser's current position, starting with the first element; it does not search
// ahead as Find does. Without a pattern or a parser the result is a failure with no message.
int SUsageMatcher::Match(SStringParser* parser, SObjectArray<SString>* captures,
                         SParserErrorInterface* err) {
    if (!root_ || !parser)
        return 1;
    return MatchSequence(parser, root_, 0, captures, err);
}

i32 SUsageMatcher::Find(SStringParser* parser, int mode) {
    // -1 also stands for a missing pattern or parser, so the caller cannot tell these from text
    // that was not found.
    if (!root_ || !parser)
        return -1;
    return FindNext(parser, root_, 0, mode);
}

// Entered from outside and also by the shared matcher through the host. Only the outermost call
// wraps the output, so a whole operation reports at most one deferred failure, however many
// alternatives failed inside it.
int SUsageMatcher::MatchElement(SStringParser* parser, SUsage* element,
                                SObjectArray<SString>* captures, SParserErrorInterface* err) {
    if (!parser || !element)
        return 1;
    // Must come before the host is used and live until the return, because the host reaches the
    // run through run_.
    const auto scope = RunScope(run_, *parser, *element);
    SUsageMatcherHost host(*this, *parser);
    if (!scope.Outermost() || !err)
        return SUsageMatcherHost::Matcher::MatchElement(host, *element, err, captures);
    DeferredErrors deferred(err);
    const int result =
        SUsageMatcherHost::Matcher::MatchElement(host, *element, &deferred, captures);
    // On success the held-back failure is dropped together with deferred.
    if (result)
        deferred.Flush(*parser);
    return result;
}

int SUsageMatcher::MatchSequence(SStringParser* parser, SUsage* node, int first,
                                 SObjectArray<SString>* captures, SParserErrorInterface* err) {
    // A negative first is refused here because the conversion to u32 below would turn it into a
    // huge index.
    if (!parser || !node || first < 0)
        return 1;
    const auto scope = RunScope(run_, *parser, *node);
    SUsageMatcherHost host(*this, *parser);
    if (!scope.Outermost() || !err)
        return SUsageMatcherHost::Matcher::MatchSequence(host, *node, static_cast<u32>(first), err,
                                                         captures);
    // Same deferral as in MatchElement: the failure text goes out only once the whole sequence has
    // failed.
    DeferredErrors deferred(err);
    const int result = SUsageMatcherHost::Matcher::MatchSequence(
        host, *node, static_cast<u32>(first), &deferred, captures);
    if (result)
        deferred.Flush(*parser);
    return result;
}

// Has no error output, so there is nothing to defer; the outcome is only the returned position or
// -1.
i32 SUsageMatcher::FindNext(SStringParser* parser, SUsage* node, int first, int mode) {
    if (!parser || !node || first < 0)
        return -1;
    const auto scope = RunScope(run_, *parser, *node);
    SUsageMatcherHost host(*this, *parser);
    return SUsageMatcherHost::Matcher::FindNext(host, *node, static_cast<u32>(first), mode);
}

i32 SUsageMatcher::FindElement(SStringParser* parser, SUsage* parent, int index, SUsage* element,
                               int mode) {
    // Only the parser and the element are required. The parent is not tested and goes on as a
    // pointer, together with the index, while the run is sized by the element alone.
    if (!parser || !element)
        return -1;
    const auto scope = RunScope(run_, *parser, *element);
    SUsageMatcherHost host(*this, *parser);
    return SUsageMatcherHost::Matcher::FindElement(host, parent, index, *element, mode);
}

}  // namespace SSystem
