// Sinks for the syntax errors and warnings of parsers (the XML reader, the
// usage matcher, the script compilers). Each report comes with the parser
// positioned at the fault. SParserErrorInterface ignores reports,
// SParserErrorTracer prints errors to the debugger output, and
// SParserErrorLogger records errors and warnings with file, line and column.
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/string/string.h"

namespace SSystem {

class SStringParser;

// The silent sink.
class SParserErrorInterface {
public:
    SParserErrorInterface() = default;
    virtual ~SParserErrorInterface();

    virtual void OutputError(SStringParser* parser, const char16_t* message);
    virtual void OutputWarning(SStringParser* parser, const char16_t* message);

    static const NBXClassInfo classInfo;
};

// Prints each error as "<parser name> error: <message>"; warnings are
// ignored. Derived parsers' sinks name themselves through GetParserName.
class SParserErrorTracer : public SParserErrorInterface {
public:
    void OutputError(SStringParser* parser, const char16_t* message) override;
    void OutputWarning(SStringParser* parser, const char16_t* message) override;

    virtual const NBXClassInfo* GetClassInfo() const;
    virtual const char* GetClassName() const;
    virtual bool IsKindOf(const NBXClassInfo* record) const;
    // This sink for its own record and for a record named
    // "SSystem::SParserErrorInterface", else null.
    virtual void* DynamicCast(const NBXClassInfo* record);
    // Narrow name used in the printed lines.
    virtual const char* GetParserName() const;

    static const NBXClassInfo classInfo;
};

// Records every error and warning, in order; prints them too when asked.
class SParserErrorLogger : public SParserErrorTracer {
public:
    struct ErrorEntry {
        SString fileName;  // empty when the parser has none
        int line = 0;      // 1-based
        int column = 0;    // 1-based
        SString lineText;  // the whole line, with its line end
        SString message;
        int level = 0;  // the logger's level when recorded
    };

    SParserErrorLogger() = default;
    ~SParserErrorLogger() override;
    SParserErrorLogger(const SParserErrorLogger&) = delete;
    SParserErrorLogger& operator=(const SParserErrorLogger&) = delete;

    void OutputError(SStringParser* parser, const char16_t* message) override;
    void OutputWarning(SStringParser* parser, const char16_t* message) override;

    const NBXClassInfo* GetClassInfo() const override;
    const char* GetClassName() const override;
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // The entry at index, or null at or beyond the count.
    const ErrorEntry* GetError(u32 index) const { return errors_.GetAt(index); }
    const ErrorEntry* GetWarning(u32 index) const { return warnings_.GetAt(index); }
    u32 GetErrorCount() const { return errors_.GetLength(); }
    u32 GetWarningCount() const { return warnings_.GetLength(); }

    // Copied into every later entry.
    void SetLevel(int level) { level_ = level; }
    int GetLevel() const { return level_; }
    void SetPrintErrors(bool print) { printErrors_ = print; }
    void SetPrintWarnings(bool print) { printWarnings_ = print; }

    static const NBXClassInfo classInfo;

private:
    // A new entry for the parser's position, or null when memory ran out.
    [[nodiscard]] ErrorEntry* MakeEntry(SStringParser* parser, const char16_t* message) const;

    SObjectArray<ErrorEntry> errors_;
    SObjectArray<ErrorEntry> warnings_;
    int level_ = 0;
    bool printErrors_ = false;
    bool printWarnings_ = false;
};

}  // namespace SSystem
