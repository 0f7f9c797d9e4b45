// Matching and searching of parsed usage patterns (see usage_pattern.h),
// written once over a Host that supplies the text cursor, the node type, the
// capture list and the way failures are reported. The base library's text
// stream and the runtime layer's matcher are two hosts of it.
//
// A Host provides:
//   types   Node, Captures (default-constructible list), Message (passed
//           through untouched), Result (a match or a failure)
//   run     UsageRun& Run()  -- one run per outermost operation, set up by
//             the host before it calls into the matcher
//   text    u32 Position(); void SetPosition(u32); u32 Length();
//           const char16_t* Text(); void ScanToken(); void SkipSpace();
//           void SkipToSymbol(char16_t);
//           void StepForSearch(int mode, int kind)  -- moves a search on from
//             a place where the element failed (character steps are made
//             by the matcher itself)
//           static constexpr bool kDecimalMatchesAtEnd  -- %n at the end
//           static constexpr bool kSymbolSkipIsMonotone -- a symbol skip that
//             fails from one position fails from every later one
//   nodes   static int Kind(const Node&); static u32 Flags(const Node&);
//           static const char16_t* NodeText(const Node&);
//           static u32 NodeTextLength(const Node&);
//           static const u32* ClassSet(const Node&);
//           static u32 ChildCount(const Node&); static Node* Child(const Node&, u32);
//           static Node* Parent(const Node&);
//           static i32 IndexOf(const Node& parent, const Node& child)
//           (NodeFields gives all but the child accessors to a Node with
//           the usual fields)
//   captures u32 CaptureCount(Captures&); void TruncateCaptures(Captures&, u32);
//           void AppendCapture(Captures&, u32 begin, u32 end);
//           void AppendEmptyCapture(Captures&); void MoveCaptures(Captures& from, Captures& to)
//   results static bool IsMatch(Result); static Result Matched();
//           Result Fail(Fault, const Node&, u32 foundBegin, u32 foundEnd, Message);
//           void ClearMessage(Message); void CaptureEndWithoutStart(Message);
//           i32 AlternativesResult(i32 smallest)
//   steps   (through the host's own dispatch, so that overrides are honoured)
//           Result CallMatchElement(Node&, Message, Captures*);
//           Result CallMatchSequence(Node&, u32 first, Message, Captures*);
//           i32 CallFindNext(Node&, u32 first, int mode);
//           i32 CallFindElement(Node* parent, i32 index, Node&, int mode)
//
// Guarantees beyond the plain rules: a failed sequence restores the position
// and drops the captures it appended; a repetition stops when an attempt
// takes nothing; a search over groups that can match empty terminates; the
// work of one operation is bounded (UsageRun), so a hostile pattern ends in
// a failure instead of a hang or a stack overflow.
#pragma once

#include <cstddef>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/types.h"
#include "base/usage/usage_pattern.h"

namespace nbx::usage {

enum class Fault {
    kMismatch,        // a literal differs from the text
    kSymbolNotFound,  // %c found no symbol
    kNotDecimal,      // %n found no digits
    kTrailingText,    // \ at the end found more text
    kClassMismatch,   // a class took no character
    kNoMatchingForm,  // a skip found nothing, or a mark matched on its own
    kTooComplex,      // the operation ran out of its depth or work budget
};

// Bookkeeping of one usage operation: the nesting depth of its steps, the
// work done, and the results of searches already made. A search result
// depends only on the node, the child index, the mode and the position, so
// it is computed once per operation; a search that reaches itself again (a
// repeated group that can match empty) counts as finding nothing there.
class UsageRun {
public:
    static constexpr u32 kMaxDepth = 400;
    static constexpr std::size_t kMaxRemembered = 1u << 16;

    // budget: the number of steps the operation may take.
    explicit UsageRun(u64 budget) : budget_(budget) {}
    UsageRun(const UsageRun&) = delete;
    UsageRun& operator=(const UsageRun&) = delete;

    // The budget for a text of textLength characters and a pattern of
    // nodeCount nodes.
    static u64 BudgetFor(u32 textLength, u32 nodeCount);

    // One more step; false (and the run is aborted) when over budget.
    bool Tick();
    // Enters a nested step; false when the run is aborted or too deep.
    bool Enter();
    void Leave() { --depth_; }
    bool Aborted() const { return aborted_; }
    // Ends the run as one over budget: a host calls it when memory for a
    // result (a capture) runs out, so that no match passes with one missing.
    void Abort() { aborted_ = true; }

    // Search results: true with *result set when the search at this key is
    // known (or in progress, giving -1).
    [[nodiscard]] bool Recall(const void* node, u32 position, u32 first, int mode,
                              i32* result) const;
    void Begin(const void* node, u32 position, u32 first, int mode);
    void Remember(const void* node, u32 position, u32 first, int mode, i32 result);

private:
    struct Key {
        const void* node;
        u32 position;
        u32 first;
        int mode;
        bool operator==(const Key& other) const {
            return node == other.node && position == other.position && first == other.first &&
                   mode == other.mode;
        }
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    static constexpr i32 kInProgress = -2;

    void Mark(const void* node, u32 position, u32 first, int mode);

    std::unordered_map<Key, i32, KeyHash> searches_;
    u64 budget_;
    u64 steps_ = 0;
    u32 depth_ = 0;
    bool aborted_ = false;
};

// Compares n characters, optionally ignoring the case of ASCII letters.
bool TextEquals(const char16_t* a, const char16_t* b, u32 n, bool ignoreCase);

// The node accessors of a host whose Node has the fields kind, flags, text
// (with GetText and GetLength), set and parent; the host adds ChildCount,
// Child and IndexOf.
template <class NodeType>
struct NodeFields {
    static int Kind(const NodeType& node) { return node.kind; }
    static u32 Flags(const NodeType& node) { return node.flags; }
    static const char16_t* NodeText(const NodeType& node) { return node.text.GetText(); }
    static u32 NodeTextLength(const NodeType& node) { return node.text.GetLength(); }
    static const u32* ClassSet(const NodeType& node) { return node.set; }
    static NodeType* Parent(const NodeType& node) { return node.parent; }
};

// Calls visit for top and every node below it, without recursion (a tree
// built by hand may be deeper than the stack allows). Without memory for
// the list of pending nodes the walk ends early.
template <class Host, class Visit>
void ForEachNode(const typename Host::Node& top, Visit visit) {
    using Node = typename Host::Node;
    try {
        std::vector<const Node*> pending{&top};
        while (!pending.empty()) {
            const Node* node = pending.back();
            pending.pop_back();
            visit(*node);
            for (u32 i = Host::ChildCount(*node); i-- > 0;) {
                if (const Node* child = Host::Child(*node, i))
                    pending.push_back(child);
            }
        }
    } catch (const std::bad_alloc&) {
    }
}

// Every node of the tree that holds node, for the work budget.
template <class Host>
u32 CountTreeNodes(const typename Host::Node& node) {
    const typename Host::Node* root = &node;
    while (Host::Parent(*root))
        root = Host::Parent(*root);
    u32 count = 0;
    ForEachNode<Host>(*root, [&](const typename Host::Node&) { ++count; });
    return count;
}

// The capture starts at node and below it.
template <class Host>
u32 CountCaptures(const typename Host::Node& node) {
    u32 count = 0;
    ForEachNode<Host>(node, [&](const typename Host::Node& n) {
        if (Host::Kind(n) == kCaptureStart)
            ++count;
    });
    return count;
}

// Gives the owner of `slot` a run for its outermost operation, sized for a
// text of textLength characters and the pattern countNodes() counts; the
// nested steps find the run in place and share it.
class UsageRunScope {
public:
    template <class CountNodes>
    UsageRunScope(UsageRun*& slot, u32 textLength, CountNodes countNodes) : slot_(slot) {
        if (!slot) {
            run_.emplace(UsageRun::BudgetFor(textLength, countNodes()));
            slot = &*run_;
        }
    }
    ~UsageRunScope() {
        if (run_)
            slot_ = nullptr;
    }
    UsageRunScope(const UsageRunScope&) = delete;
    UsageRunScope& operator=(const UsageRunScope&) = delete;

    bool Outermost() const { return run_.has_value(); }
    bool Aborted() const { return slot_->Aborted(); }

private:
    UsageRun*& slot_;
    std::optional<UsageRun> run_;
};

template <class Host>
class Matcher {
public:
    using Node = typename Host::Node;
    using Captures = typename Host::Captures;
    using Message = typename Host::Message;
    using Result = typename Host::Result;

    static Result MatchElement(Host& host, Node& element, Message message, Captures* captures);
    static Result MatchSequence(Host& host, Node& node, u32 first, Message message,
                                Captures* captures);
    static i32 FindNext(Host& host, Node& node, u32 first, int mode);
    static i32 FindElement(Host& host, Node* parent, i32 index, Node& element, int mode);

private:
    class Step {
    public:
        explicit Step(UsageRun& run) : run_(run), entered_(run.Enter()) {}
        ~Step() {
            if (entered_)
                run_.Leave();
        }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        explicit operator bool() const { return entered_; }

    private:
        UsageRun& run_;
        bool entered_;
    };

    static i32 Smaller(i32 a, i32 b) { return a < 0 ? b : (b < 0 || a < b ? a : b); }
    static Result MatchAlternatives(Host& host, Node& node, Message message, Captures* captures);
    [[nodiscard]] static bool InClass(const Node& element, char16_t c) {
        return ClassContains(Host::ClassSet(element), Host::NodeText(element),
                             Host::NodeTextLength(element), c);
    }
    static void AppendEmpty(Host& host, Captures& captures, u32 count) {
        for (u32 k = 0; k < count; ++k)
            host.AppendEmptyCapture(captures);
    }
};

template <class Host>
typename Host::Result Matcher<Host>::MatchElement(Host& host, Node& element, Message message,
                                                  Captures* captures) {
    Step step(host.Run());
    if (!step)
        return host.Fail(Fault::kTooComplex, element, 0, 0, message);
    const u32 start = host.Position();
    const u32 length = host.Length();
    const bool ignoreCase = (Host::Flags(element) & kIgnoreCase) != 0;
    switch (Host::Kind(element)) {
        case kTokenLiteral: {
            host.ScanToken();
            const u32 end = host.Position() > start ? host.Position() : start;
            if (end - start == Host::NodeTextLength(element) &&
                TextEquals(host.Text() + start, Host::NodeText(element), end - start, ignoreCase))
                return Host::Matched();
            host.SetPosition(start);
            return host.Fail(Fault::kMismatch, element, start, end, message);
        }
        case kCharLiteral: {
            const u32 n = Host::NodeTextLength(element);
            const u32 available = length - start < n ? length - start : n;
            if (available == n &&
                TextEquals(host.Text() + start, Host::NodeText(element), n, ignoreCase)) {
                host.SetPosition(start + n);
                return Host::Matched();
            }
            return host.Fail(Fault::kMismatch, element, start, start + available, message);
        }
        case kBlanks:
            host.SkipSpace();
            return Host::Matched();
        case kSkipToSymbol: {
            const char16_t symbol = Host::NodeTextLength(element) ? Host::NodeText(element)[0] : 0;
            host.SkipToSymbol(symbol);
            const u32 at = host.Position();
            if (at < length && host.Text()[at] == symbol)
                return Host::Matched();
            host.SetPosition(start);
            return host.Fail(Fault::kSymbolNotFound, element, 0, 0, message);
        }
        case kAnyToken:
            host.ScanToken();
            return Host::Matched();
        case kSkipChars:
        case kSkipTokens:
            return Host::Matched();
        case kDecimal: {
            host.SkipSpace();
            u32 at = host.Position();
            if (at >= length) {
                if (Host::kDecimalMatchesAtEnd)
                    return Host::Matched();
            } else {
                const char16_t* text = host.Text();
                if (text[at] == u'+' || text[at] == u'-') {
                    host.SetPosition(at + 1);
                    host.SkipSpace();
                    at = host.Position();
                }
                if (at < length && text[at] >= u'0' && text[at] <= u'9') {
                    while (at < length && text[at] >= u'0' && text[at] <= u'9')
                        ++at;
                    host.SetPosition(at);
                    return Host::Matched();
                }
            }
            host.SetPosition(start);
            return host.Fail(Fault::kNotDecimal, element, 0, 0, message);
        }
        case kEndOfText:
            host.SkipSpace();
            if (host.Position() >= length)
                return Host::Matched();
            host.SetPosition(start);
            return host.Fail(Fault::kTrailingText, element, 0, 0, message);
        case kCharClass: {
            const bool negated = (Host::Flags(element) & kNegatedClass) != 0;
            const bool run = (Host::Flags(element) & kRepeatedClass) != 0;
            const char16_t* text = host.Text();
            u32 at = start;
            while (at < length && InClass(element, text[at]) != negated) {
                ++at;
                if (!run)
                    break;
            }
            if (at == start)
                return host.Fail(Fault::kClassMismatch, element, 0, 0, message);
            host.SetPosition(at);
            return Host::Matched();
        }
        case kOptional: {
            Captures own;
            Result result = host.CallMatchSequence(element, 0, message, captures ? &own : nullptr);
            if (Host::IsMatch(result) && captures)
                host.MoveCaptures(own, *captures);
            return result;
        }
        case kAlternatives:
            return MatchAlternatives(host, element, message, captures);
        case kSequence:
            return host.CallMatchSequence(element, 0, message, captures);
        default:
            // Repetitions and capture marks mean something only within a
            // sequence.
            return host.Fail(Fault::kNoMatchingForm, element, 0, 0, message);
    }
}

template <class Host>
typename Host::Result Matcher<Host>::MatchAlternatives(Host& host, Node& node, Message message,
                                                       Captures* captures) {
    const u32 count = Host::ChildCount(node);
    Captures own;
    u32 matched = count;
    Result last = Result();
    bool tried = false;
    for (u32 i = 0; i < count; ++i) {
        Node* alternative = Host::Child(node, i);
        if (!alternative)
            continue;
        if (captures)
            host.TruncateCaptures(own, 0);
        Result result = host.CallMatchSequence(*alternative, 0, message, captures ? &own : nullptr);
        if (Host::IsMatch(result)) {
            matched = i;
            break;
        }
        last = result;
        tried = true;
    }
    if (matched == count)
        return tried ? last : host.Fail(Fault::kNoMatchingForm, node, 0, 0, message);
    if (captures) {
        // Every alternative keeps its place in the capture numbering.
        for (u32 i = 0; i < count; ++i) {
            if (i == matched) {
                host.MoveCaptures(own, *captures);
            } else if (Node* alternative = Host::Child(node, i)) {
                AppendEmpty(host, *captures, CountCaptures<Host>(*alternative));
            }
        }
    }
    host.ClearMessage(message);
    return Host::Matched();
}

template <class Host>
typename Host::Result Matcher<Host>::MatchSequence(Host& host, Node& node, u32 first,
                                                   Message message, Captures* captures) {
    Step step(host.Run());
    if (!step)
        return host.Fail(Fault::kTooComplex, node, 0, 0, message);
    const u32 start = host.Position();
    const u32 captureBase = captures ? host.CaptureCount(*captures) : 0;
    auto fail = [&](Result result) {
        host.SetPosition(start);
        if (captures)
            host.TruncateCaptures(*captures, captureBase);
        return result;
    };
    bool captureOpen = false;
    u32 captureStart = 0;
    // Whether the element before the current one moved the position: when it
    // did not, repeating it would only give the same outcome again.
    bool previousAdvanced = false;
    const u32 count = Host::ChildCount(node);
    for (u32 i = first; i < count; ++i) {
        Node* element = Host::Child(node, i);
        if (!element)
            continue;
        const u32 before = host.Position();
        const int kind = Host::Kind(*element);
        switch (kind) {
            case kSkipChars:
            case kSkipTokens: {
                const i32 found = host.CallFindNext(node, i + 1, kind);
                if (found < 0)
                    return fail(host.Fail(
                        host.Run().Aborted() ? Fault::kTooComplex : Fault::kNoMatchingForm,
                        *element, 0, 0, message));
                host.SetPosition(static_cast<u32>(found));
                break;
            }
            case kRepeat: {
                Node* repeated = i > 0 ? Host::Child(node, i - 1) : nullptr;
                if (!repeated || !previousAdvanced)
                    break;
                for (;;) {
                    if (!host.Run().Tick())
                        return fail(host.Fail(Fault::kTooComplex, *element, 0, 0, message));
                    const u32 at = host.Position();
                    Captures own;
                    Result result =
                        host.CallMatchElement(*repeated, Message(), captures ? &own : nullptr);
                    if (!Host::IsMatch(result))
                        break;
                    if (host.Position() == at)
                        break;  // took nothing: it would do so forever
                    if (captures)
                        host.MoveCaptures(own, *captures);
                }
                break;
            }
            case kCaptureStart:
                captureOpen = true;
                captureStart = host.Position();
                break;
            case kCaptureEnd:
                if (captureOpen) {
                    if (captures)
                        host.AppendCapture(*captures, captureStart, host.Position());
                    captureOpen = false;
                } else {
                    host.CaptureEndWithoutStart(message);
                }
                break;
            case kOptional: {
                Captures own;
                Result result =
                    host.CallMatchSequence(*element, 0, message, captures ? &own : nullptr);
                if (captures) {
                    if (Host::IsMatch(result)) {
                        host.MoveCaptures(own, *captures);
                    } else {
                        AppendEmpty(host, *captures, CountCaptures<Host>(*element));
                    }
                }
                break;
            }
            case kAlternatives: {
                Result result = MatchAlternatives(host, *element, message, captures);
                if (!Host::IsMatch(result))
                    return fail(result);
                break;
            }
            default: {
                Result result = host.CallMatchElement(*element, message, nullptr);
                if (!Host::IsMatch(result))
                    return fail(result);
                break;
            }
        }
        if (host.Run().Aborted())
            return fail(host.Fail(Fault::kTooComplex, *element, 0, 0, message));
        previousAdvanced = host.Position() != before;
    }
    return Host::Matched();
}

template <class Host>
i32 Matcher<Host>::FindNext(Host& host, Node& node, u32 first, int mode) {
    UsageRun& run = host.Run();
    const u32 position = host.Position();
    i32 known = -1;
    if (run.Recall(&node, position, first, mode, &known))
        return known;
    Step step(run);
    if (!step)
        return -1;
    run.Begin(&node, position, first, mode);

    i32 best = -1;
    i32 result = -1;
    bool done = false;
    Node* current = &node;
    u32 i = first;
    while (!done) {
        const u32 count = Host::ChildCount(*current);
        for (; i < count && !done; ++i) {
            Node* element = Host::Child(*current, i);
            if (!element)
                continue;
            const int kind = Host::Kind(*element);
            if (kind == kBlanks || kind == kCaptureStart || kind == kCaptureEnd)
                continue;
            if (kind == kRepeat) {
                // Where the repeated element can match again also counts.
                if (i > 0) {
                    if (Node* repeated = Host::Child(*current, i - 1)) {
                        best = Smaller(best, host.CallFindElement(current, static_cast<i32>(i - 1),
                                                                  *repeated, mode));
                    }
                }
                continue;
            }
            result =
                Smaller(best, host.CallFindElement(current, static_cast<i32>(i), *element, mode));
            done = true;
        }
        if (done)
            break;
        // Past the node's last child: go on after it in its parent; an
        // alternatives node passes the search on to its own parent.
        Node* parent = Host::Parent(*current);
        if (parent && Host::Kind(*parent) == kAlternatives) {
            current = parent;
            parent = Host::Parent(*current);
        }
        if (!parent) {
            result = best;
            break;
        }
        const i32 index = Host::IndexOf(*parent, *current);
        if (index < 0) {
            result = best;
            break;
        }
        current = parent;
        i = static_cast<u32>(index) + 1;
    }
    host.SetPosition(position);
    if (run.Aborted())
        result = -1;
    run.Remember(&node, position, first, mode, result);
    return result;
}

template <class Host>
i32 Matcher<Host>::FindElement(Host& host, Node* parent, i32 index, Node& element, int mode) {
    Step step(host.Run());
    if (!step)
        return -1;
    const int kind = Host::Kind(element);
    if (kind == kOptional) {
        i32 result = host.CallFindNext(element, 0, mode);
        if (result < 0 && parent && index >= 0)
            result = host.CallFindNext(*parent, static_cast<u32>(index) + 1, mode);
        return result;
    }
    if (kind == kAlternatives) {
        i32 best = -1;
        const u32 count = Host::ChildCount(element);
        for (u32 i = 0; i < count; ++i) {
            if (Node* alternative = Host::Child(element, i))
                best = Smaller(best, host.CallFindNext(*alternative, 0, mode));
        }
        return host.AlternativesResult(best);
    }
    const u32 start = host.Position();
    const u32 length = host.Length();
    const bool byCharacter =
        mode != kAnyToken && mode != kSkipTokens && (kind == kCharLiteral || kind == kCharClass);
    i32 result = -1;
    for (;;) {
        if (!host.Run().Tick())
            break;
        const u32 at = host.Position();
        if (Host::IsMatch(host.CallMatchElement(element, Message(), nullptr))) {
            result = static_cast<i32>(at);
            break;
        }
        host.SetPosition(at);
        if (at >= length)
            break;
        if (kind == kSkipToSymbol && Host::kSymbolSkipIsMonotone)
            break;  // the symbol is nowhere after this position either
        if (byCharacter) {
            host.SetPosition(at + 1);
        } else {
            host.StepForSearch(mode, kind);
            if (host.Position() <= at)
                host.SetPosition(at + 1);
        }
    }
    host.SetPosition(start);
    return result;
}

}  // namespace nbx::usage
