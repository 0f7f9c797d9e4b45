// The runtime layer's usage matcher: one compiled usage pattern (the syntax
// of base/usage/usage_pattern.h) matched against the text of a string parser, or
// searched for in it. The matching rules are the shared ones of
// base/usage/usage_matcher.h; this class supplies the cursor, the nodes, the
// capture lists and the error texts, and its steps are virtual so that a
// derived matcher may replace any of them.
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/parse/parser_error.h"
#include "runtime/parse/string_parser.h"
#include "runtime/string/string.h"

namespace nbx::usage {
class UsageRun;
}

namespace SSystem {

class SUsageMatcher : public NBXObject {
public:
    // Search modes: the kinds of %t, %s and %x.
    enum {
        utWildCardToken = 4,
        utWildCardUsage = 5,
        utWildCardExpression = 6,
    };

    // One node of a compiled pattern.
    struct SUsage {
        explicit SUsage(int nodeKind, SUsage* parentNode = nullptr)
            : kind(nodeKind), parent(parentNode) {}
        SUsage(const SUsage&) = delete;
        SUsage& operator=(const SUsage&) = delete;

        i32 kind;
        u32 flags = 0;
        SUsage* parent;             // not owned; null for the root
        SString text;               // literal, symbol, or class characters from U+0080 up
        u32 set[4] = {0, 0, 0, 0};  // class characters below U+0080
        SObjectArray<SUsage> children;
    };

    SUsageMatcher() = default;
    ~SUsageMatcher() override;
    SUsageMatcher(const SUsageMatcher&) = delete;
    SUsageMatcher& operator=(const SUsageMatcher&) = delete;

    NBX_DECLARE_CLASS()

public:
    [[nodiscard]] virtual int SetUsageAndMatch(SStringParser* parser, const char16_t* usage,
                                               SObjectArray<SString>* captures,
                                               SParserErrorInterface* err);
    [[nodiscard]] virtual int SetUsageAndFind(SStringParser* parser, const char16_t* usage,
                                              int mode, SParserErrorInterface* err);
    // 0, or 1 after a syntax error (reported through err); what was compiled
    // before the error stays in place.
    [[nodiscard]] virtual int SetUsage(const char16_t* usage, SParserErrorInterface* err);
    virtual void ClearUsage();
    // 0 when the text at the parser's position matches (the parser then
    // stands after it); captured texts are appended to captures.
    [[nodiscard]] virtual int Match(SStringParser* parser, SObjectArray<SString>* captures,
                                    SParserErrorInterface* err);
    // The first position from the parser's on where the pattern can start,
    // or -1.
    virtual i32 Find(SStringParser* parser, int mode);
    [[nodiscard]] virtual int MatchElement(SStringParser* parser, SUsage* element,
                                           SObjectArray<SString>* captures,
                                           SParserErrorInterface* err);
    [[nodiscard]] virtual int MatchSequence(SStringParser* parser, SUsage* node, int first,
                                            SObjectArray<SString>* captures,
                                            SParserErrorInterface* err);
    virtual i32 FindNext(SStringParser* parser, SUsage* node, int first, int mode);
    virtual i32 FindElement(SStringParser* parser, SUsage* parent, int index, SUsage* element,
                            int mode);

    SUsage* GetRoot() const { return root_; }
    bool HasUsage() const { return hasRoot_; }

    // Compiles pattern text from the pattern parser's position into root.
    [[nodiscard]] static int ParseUsage(SUsage* root, SStringParser* pattern,
                                        SParserErrorInterface* err);

private:
    friend class SUsageMatcherHost;

    SUsage* root_ = nullptr;
    bool hasRoot_ = false;
    // The bookkeeping of the outermost operation in progress (depth, work
    // budget, search results), shared by the nested steps.
    nbx::usage::UsageRun* run_ = nullptr;
};

}  // namespace SSystem
