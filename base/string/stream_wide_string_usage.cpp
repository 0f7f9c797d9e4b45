// The usage operations of the text stream: the pattern parser and matcher of
// usage_pattern.h / usage_matcher.h hosted on EStreamWideString, with the
// stream's messages, capture lists and replacement.

#include "base/string/stream_wide_string.h"
#include "base/usage/usage_matcher.h"
#include "base/usage/usage_pattern.h"

using EUsage = EStreamWideString::EUsage;
using nbx::usage::Fault;
using nbx::usage::UsageRun;

namespace {

// Parses a pattern into a tree of EUsage nodes and runs that tree against a stream's text to
// match, search or replace. ParseUsage fills a root node, which MatchUsage, FindUsage and
// ReplaceUsage then hand to the stream's step methods. Each step opens a Scope, wraps the stream
// in an EStreamUsageHost and lets the shared Matcher work; the Matcher calls back through the
// host, which can re-enter the steps. The stream's cursor and its run are the state shared between
// these levels, so the Scope has to exist before the host's Run() is used.
constexpr const char kSyntaxErrorPrefix[] = "書式構文のエラー：";
constexpr const char kSyntaxErrorText[] = "書式構文のエラー";
constexpr const char kMismatchText[] = "文字列が一致しません。";
constexpr const char kSymbolText[] = "閉じ記号が見つかりません。";
constexpr const char kDecimalText[] = "10進数字列ではありません。";
constexpr const char kTrailingText[] = "末尾に不正な文字を発見しました。";
constexpr const char kClassText[] = "文字コードが適合しません。";
constexpr const char kNoFormText[] = "適合する書式が見つかりません。";
constexpr const char kTooComplexText[] = "書式が複雑すぎて照合できません。";

// The pattern stream as the parser reads it; tokens by its own rules.
class StreamPatternReader final : public nbx::usage::PatternReader {
public:
    explicit StreamPatternReader(EStreamWideString& pattern) : pattern_(pattern) {}
    u32 GetLength() override { return pattern_.GetLength(); }
    char16_t CharAt(u32 index) override { return pattern_.GetText()[index]; }
    // Finds the token's end by letting the pattern stream scan from start, then puts the cursor
    // back. The parser can therefore ask about any index without moving the pattern.
    u32 TokenEnd(u32 start) override {
        const u32 saved = pattern_.GetPosition();
        pattern_.SetPosition(start);
        pattern_.ScanToken(nullptr);
        const u32 end = pattern_.GetPosition();
        pattern_.SetPosition(saved);
        return end;
    }

private:
    EStreamWideString& pattern_;
};

// Passes ownership of child to parent, or deletes child when Add answers a negative index. After
// false the caller must not touch child again.
[[nodiscard]] bool AddUsageChild(EUsage& parent, EUsage* child) {
    if (parent.Add(child) >= 0)
        return true;
    delete child;  // the base arrays leave a refused element to the caller
    return false;
}

using UsageTreeBuilder = nbx::usage::UsageTreeBuilder<EUsage, AddUsageChild>;

EString SyntaxMessage(const nbx::usage::SyntaxError& error) {
    using nbx::usage::SyntaxFault;
    switch (error.fault) {
        case SyntaxFault::kUnknownTokenType: {
            EString text("%");
            // The offending character is shown only if the parser recorded one; otherwise the
            // message holds a bare "%".
            if (error.hasCharacter)
                text.Append(EString(&error.character, 1));
            text.Append(" は定義されていないトークンタイプの指定です。");
            return text;
        }
        case SyntaxFault::kBadCharacterCode:
            return EString("%## による文字コードの書式が不正です。");
        case SyntaxFault::kDoubleCaptureStart:
            return EString("() 括弧が二重に定義されています。");
        case SyntaxFault::kCaptureEndWithoutStart:
            return EString("')' 括弧に対応する '(' 括弧がありません。");
        case SyntaxFault::kTooDeep:
            return EString("書式の括弧の入れ子が深すぎます。");
        // Both cases leave the switch for the memory message at the end. ParseUsage asks for a
        // text only after an error, so kNone is listed just to complete the switch.
        case SyntaxFault::kOutOfMemory:
        case SyntaxFault::kNone:
            break;
    }
    return EString("メモリ確保に失敗しました。");
}

}  // namespace

// The stream as the matcher's host: its cursor, its nodes, its capture lists,
// its messages, and its virtual steps.
class EStreamUsageHost : public nbx::usage::NodeFields<EStreamWideString::EUsage> {
public:
    using Node = EUsage;
    using Captures = EObjArray<EWideString>;
    using Message = EString*;
    using Result = const char*;
    using Matcher = nbx::usage::Matcher<EStreamUsageHost>;

    static constexpr bool kDecimalMatchesAtEnd = true;
    static constexpr bool kSymbolSkipIsMonotone = true;

    // Gives the stream its run for the outermost usage call.
    class Scope : public nbx::usage::UsageRunScope {
    public:
        Scope(EStreamWideString& stream, const EUsage& node)
            : UsageRunScope(stream.usageRun_, stream.GetLength(), [&node] {
                  return nbx::usage::CountTreeNodes<EStreamUsageHost>(node);
              }) {}
    };

    explicit EStreamUsageHost(EStreamWideString& stream) : s_(stream) {}

    // Dereferences the stream's run pointer, so a Scope on the same stream must be alive. The step
    // methods ensure this by declaring their Scope before the host.
    UsageRun& Run() { return *s_.usageRun_; }

    u32 Position() { return s_.position_; }
    void SetPosition(u32 position) { s_.SetPosition(position); }
    u32 Length() { return s_.GetLength(); }
    const char16_t* Text() { return s_.GetText(); }
    void ScanToken() { s_.ScanToken(nullptr); }
    void SkipSpace() { s_.SkipSpace(); }
    void SkipToSymbol(char16_t symbol) { s_.SkipTo(symbol, 0); }
    // Moves the search on by one token and the space after it, whatever the mode and kind.
    void StepForSearch(int /*mode*/, int /*kind*/) {
        s_.ScanToken(nullptr);
        s_.SkipSpace();
    }

    static u32 ChildCount(const Node& node) { return node.GetCount(); }
    static Node* Child(const Node& node, u32 index) { return node.GetAt(index); }
    static i32 IndexOf(const Node& parent, const Node& child) { return parent.IndexOf(&child); }

    u32 CaptureCount(Captures& list) { return list.GetCount(); }
    // Deletes from the end, so the captures that stay keep their indices.
    void TruncateCaptures(Captures& list, u32 count) {
        while (list.GetCount() > count)
            list.DeleteAt(list.GetCount() - 1);
    }
    // A capture that finds no memory aborts the run (see UsageRun::Abort).
    void AppendCapture(Captures& list, u32 begin, u32 end) {
        EWideString* text = new EWideString();
        if (text)
            text->Assign(s_.GetText() + begin, end - begin);
        // Assign reports no failure, so a length other than the requested one is the sign that the
        // characters found no memory. With begin 3 and end 8 the copy must have 5 characters. An
        // empty range passes, since 0 equals 0. A text that Add refuses still belongs to this
        // method and is deleted.
        if (!text || text->GetLength() != end - begin || list.Add(text) < 0) {
            delete text;
            Run().Abort();
        }
    }
    // Adds an element without text, which still takes an index in the list. No length check is
    // needed here because an empty string needs no buffer.
    void AppendEmptyCapture(Captures& list) {
        EWideString* text = new EWideString();
        if (!text || list.Add(text) < 0) {
            delete text;
            Run().Abort();
        }
    }
    // Inserts at the end of to, so the captures already there keep their indices.
    void MoveCaptures(Captures& from, Captures& to) { to.MoveFrom(to.GetCount(), from); }

    // Results are failure texts, so null means a match. Code that tests a result as a bool has to
    // read it inverted.
    static bool IsMatch(Result result) { return result == nullptr; }
    static Result Matched() { return nullptr; }
    // Turns a fault into the text that is returned and, if there is a message, stored in it. For a
    // mismatch or a missing symbol with a message, the returned pointer is the message's own
    // buffer and is good only until that message changes or dies. In the other cases it is a
    // constant text.
    Result Fail(Fault fault, const Node& element, u32 foundBegin, u32 foundEnd, Message message) {
        const char* text = kNoFormText;
        switch (fault) {
            case Fault::kMismatch:
                if (!message)
                    return kMismatchText;
                // Quotes the characters found in the stream and then those the element wanted,
                // both converted to the ANSI code page because messages are narrow.
                message->Assign(
                    EString(s_.GetText() + foundBegin, static_cast<i32>(foundEnd - foundBegin)));
                message->Append(" が ");
                message->Append(
                    EString(element.text.GetText(), static_cast<i32>(element.text.GetLength())));
                message->Append(" と一致しません。");
                return message->GetText();
            case Fault::kSymbolNotFound:
                if (!message)
                    return kSymbolText;
                message->Assign(
                    EString(element.text.GetText(), static_cast<i32>(element.text.GetLength())));
                message->Append(" 記号が見つかりません。");
                return message->GetText();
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
        if (message)
            message->Assign(text);
        return text;
    }
    void ClearMessage(Message message) {
        if (message)
            message->Assign("");
    }
    void CaptureEndWithoutStart(Message /*message*/) {}
    i32 AlternativesResult(i32 smallest) { return smallest; }

    // Goes back through the stream's own step instead of calling the Matcher directly, so a nested
    // element opens its Scope inside the outer one.
    Result CallMatchElement(Node& node, Message message, Captures* captures) {
        return s_.MatchElement(node, message, captures);
    }
    Result CallMatchSequence(Node& node, u32 first, Message message, Captures* captures) {
        if (message)
            return s_.MatchSequence(node, first, *message, captures);
        // Without a message to fill, the group's failure gets the short text.
        EString local;
        // The failure text may lie in local's buffer, which dies on return, so only its being null
        // or not is used and a constant text is returned instead.
        return s_.MatchSequence(node, first, local, captures) ? kNoFormText : nullptr;
    }
    i32 CallFindNext(Node& node, u32 first, int mode) { return s_.FindNext(node, first, mode); }
    i32 CallFindElement(Node* parent, i32 index, Node& element, int mode) {
        return s_.FindElement(parent, index, element, mode);
    }

private:
    // The host's only member. It keeps no state of its own, which is why each step can build a new
    // host without losing anything between nested calls.
    EStreamWideString& s_;
};

// ---- the steps ----

const char* EStreamWideString::MatchElement(EUsage& element, EString* message,
                                            EObjArray<EWideString>* captures) {
    EStreamUsageHost::Scope scope(*this, element);
    EStreamUsageHost host(*this);
    return EStreamUsageHost::Matcher::MatchElement(host, element, message, captures);
}

const char* EStreamWideString::MatchSequence(EUsage& node, u32 first, EString& message,
                                             EObjArray<EWideString>* captures) {
    EStreamUsageHost::Scope scope(*this, node);
    EStreamUsageHost host(*this);
    return EStreamUsageHost::Matcher::MatchSequence(host, node, first, &message, captures);
}

i32 EStreamWideString::FindNext(EUsage& node, u32 first, int mode) {
    EStreamUsageHost::Scope scope(*this, node);
    EStreamUsageHost host(*this);
    return EStreamUsageHost::Matcher::FindNext(host, node, first, mode);
}

i32 EStreamWideString::FindElement(EUsage* parent, i32 index, EUsage& element, int mode) {
    EStreamUsageHost::Scope scope(*this, element);
    EStreamUsageHost host(*this);
    return EStreamUsageHost::Matcher::FindElement(host, parent, index, element, mode);
}

// Parses from the pattern's current position to its end and adds the nodes to list. message is
// written only on failure, so callers must not read it after success.
NBXError EStreamWideString::ParseUsage(EUsage& list, EStreamWideString& pattern, EString& message) {
    StreamPatternReader reader(pattern);
    UsageTreeBuilder builder(list);
    const nbx::usage::SyntaxError error =
        nbx::usage::ParsePattern(reader, builder, pattern.GetPosition(), pattern.GetLength());
    // The cursor moves to the position the parser reports before the outcome is tested, so it is
    // updated on success and failure alike.
    pattern.SetPosition(error.position);
    if (!error)
        return NBX_SUCCESS;
    message = SyntaxMessage(error);
    return NBX_FAILURE;
}

u32 EStreamWideString::CountCaptures(const EUsage& node) {
    return nbx::usage::CountCaptures<EStreamUsageHost>(node);
}

// ---- the usage operations ----

const char* EStreamWideString::MatchUsage(EStreamWideString& pattern, EString& message,
                                          EObjArray<EWideString>* captures) {
    EUsage root(nbx::usage::kSequence);
    if (ParseUsage(root, pattern, message) != NBX_SUCCESS) {
        // The prefix has to come before the parser's text, so the whole is built in a second
        // string and copied back.
        EString text(kSyntaxErrorPrefix);
        text.Append(message);
        message = text;
        return message.GetText();
    }
    if (captures)
        captures->RemoveAll();
    // Opened here around the step's own Scope so that Aborted() can still be asked once
    // MatchSequence has returned.
    EStreamUsageHost::Scope scope(*this, root);
    const char* result = MatchSequence(root, 0, message, captures);
    // After an abort the step's failure text does not tell the real cause, so it is replaced.
    // Captures that find no memory abort too and get this same text.
    if (result && scope.Aborted()) {
        message.Assign(kTooComplexText);
        return message.GetText();
    }
    return result;
}

// Answers the index found, or a negative value. A pattern with a syntax error and an aborted run
// both give -1, and the parser's message is dropped.
i32 EStreamWideString::FindUsage(EStreamWideString& pattern, int mode) {
    EUsage root(nbx::usage::kSequence);
    EString message;
    if (ParseUsage(root, pattern, message) != NBX_SUCCESS)
        return -1;
    EStreamUsageHost::Scope scope(*this, root);
    const i32 found = FindNext(root, 0, mode);
    return scope.Aborted() ? -1 : found;
}

// Builds the new text from the cursor onward; characters before the cursor are not copied to out.
// If a match covers 1 to 3 of "a12b" with "12" as capture 0, the replacement "<%0%>" gives "a",
// then "<12>", then the tail "b". A null replacement removes the matches. The stream's text is
// unchanged and its cursor is restored on the way out.
NBXError EStreamWideString::ReplaceUsage(EWideString& out, EStreamWideString& pattern,
                                         const char16_t* replacement, int mode) {
    EUsage root(nbx::usage::kSequence);
    EString message;
    if (ParseUsage(root, pattern, message) != NBX_SUCCESS)
        return nbxErrorFromText(kSyntaxErrorText);
    EStreamUsageHost::Scope scope(*this, root);
    const u32 saved = position_;
    EWideString result;
    result.Assign(u"");
    // End of the last replaced match. The text from here to the next match is still to be copied.
    u32 previousEnd = position_;
    while (!scope.Aborted()) {
        const i32 found = FindNext(root, 0, mode);
        if (found < 0)
            break;
        const u32 at = static_cast<u32>(found);
        // FindNext only tells where a match starts. Matching again from that place yields the
        // captures and leaves the cursor at the match's end.
        position_ = at;
        EObjArray<EWideString> captures;
        EString failure;
        // A null result means a match. The cursor must also have advanced, since an empty match
        // would leave the loop at the same place.
        if (!MatchSequence(root, 0, failure, &captures) && position_ > at) {
            result.Append(GetText() + previousEnd, at - previousEnd);
            EWideString expanded(replacement);
            if (const NBXError error = ExpandCaptures(expanded, captures); error != NBX_SUCCESS) {
                position_ = saved;
                return error;
            }
            result.Append(expanded);
            previousEnd = position_;
            continue;
        }
        // A failed or empty match: search again one character further on,
        // so that the same place is not found forever.
        if (at >= length_)
            break;
        // previousEnd stays where it is, so the character stepped over is copied later with the
        // gap before the next match or with the tail.
        position_ = at + 1;
    }
    result.Append(GetText() + previousEnd, length_ - previousEnd);
    // Done before the abort is reported, so an aborted run still hands out the replacements made
    // so far followed by the remaining text.
    out = std::move(result);
    position_ = saved;
    return scope.Aborted() ? nbxErrorFromText(kTooComplexText) : NBX_SUCCESS;
}

// Replaces %N% by capture N, counted from 0, and %% by a single percent sign. With "12" as the
// only capture, "x%0%%%" becomes "x12%", while "%5%" vanishes because there is no such capture.
// Captured text is not scanned again, so a '%' inside it stays as it is.
NBXError EStreamWideString::ExpandCaptures(EWideString& text, EObjArray<EWideString>& captures) {
    // Points into text's own buffer, so text must not change until the loop has finished; the
    // output grows in result.
    const char16_t* source = text.GetText();
    const u32 length = text.GetLength();
    EWideString result;
    result.Assign(u"");
    u32 i = 0;
    while (i < length) {
        if (source[i] != u'%') {
            u32 run = i;
            while (run < length && source[run] != u'%')
                ++run;
            result.Append(source + i, run - i);
            i = run;
            continue;
        }
        u32 close = i + 1;
        while (close < length && source[close] != u'%')
            ++close;
        if (close >= length) {
            // A lone '%' stays, with the rest of the text.
            result.Append(source + i, length - i);
            break;
        }
        if (close == i + 1) {
            result.Append(u'%');
        } else {
            // %N% with N a capture index; anything else between the two
            // '%' is dropped with them.
            u64 index = 0;
            bool number = true;
            for (u32 k = i + 1; k < close && number; ++k) {
                const char16_t c = source[k];
                number = c >= u'0' && c <= u'9';
                // Digits stop counting once index reaches 2 to the power 32, so a long number
                // cannot overflow the 64 bits. The value then stays above any 32-bit count:
                // "%4294967296%" is dropped rather than wrapping round to capture 0.
                if (number && index < 0x100000000ull)
                    index = index * 10 + (c - u'0');
            }
            // Compared in 64 bits before the cast, so the cast below cannot cut off digits.
            if (number && index < captures.GetCount()) {
                if (const EWideString* capture = captures.GetAt(static_cast<u32>(index)))
                    result.Append(*capture);
            }
        }
        // Continues after the closing '%', so that sign cannot also open the next pair.
        i = close + 1;
    }
    text = std::move(result);
    return NBX_SUCCESS;
}
