// PLStringParser: the value of the script class StringParser, a text cursor
// over the runtime's SStringParser. It parses its own copy of a text, or a
// script string in place (the attached string, held by one reference).
//
// An attached string may be given a new text (setString, assignment) while
// the parser holds it, which moves or frees its buffer: the parser takes
// the string's current buffer and length before every use (Parser()), so it
// never reads freed memory; position and mark are kept within the new
// length.
#pragma once

#include "runtime/parse/string_parser.h"
#include "script/class/class.h"
#include "script/core/pl_object.h"

namespace Pellion {

class PLString;

class PLStringParser : public PLObject {
    PL_DECLARE_CLASS()

public:
    explicit PLStringParser(PLClass* cls);
    ~PLStringParser() override;

    // The runtime parser over the current text.
    SSystem::SStringParser& Parser();
    // Parses a copy of the text from the position (mark 0); the attached
    // string is released.
    void SetOwnText(PLContext* ctx, const SSystem::SString& text, u32 position);
    // Parses the string in place and holds it (position and mark 0).
    void Attach(PLContext* ctx, PLString* text);
    // No text at all; the attached string is released.
    void ReleaseText(PLContext* ctx);
    // Loads a file into the own text: false when it cannot be opened.
    [[nodiscard]] bool LoadFile(PLContext* ctx, const SSystem::SString& path, int encoding);
    // Reads the stream from its position to its end as the text.
    void LoadStream(PLContext* ctx, SSystem::SInputStream* stream, int encoding);
    PLString* GetAttachedString() const { return attached_; }

    const char16_t* GetTypeName() override { return u"StringParser"; }
    PLObject* IsInstanceOfName(PLName name) override;
    bool IsTrue() override;
    bool ToString(SSystem::SString& out) override;
    bool Equals(PLObject* other) override;
    void Dump(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent) override;
    void Reset(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;
    PLObject* Assign(PLContext* ctx, PLObject* value) override;

private:
    // SStringParser with the one operation the script value needs beyond
    // its public ones: following a buffer that moved.
    class Cursor : public SSystem::SStringParser {
    public:
        // Parses text in place, keeping position and mark within length.
        void Follow(const char16_t* text, u32 length);
        // Parses the own copy of text from position.
        void TakeText(const SSystem::SString& text, u32 position);
        void Empty();
    };

    void DropAttached(PLContext* ctx);

    Cursor parser_;
    PLString* attached_ = nullptr;
};

}  // namespace Pellion
