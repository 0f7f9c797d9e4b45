// The StringParser value: its text (own copy or attached string), and the
// value operations (truth, text, equality, dump, clear, copy, assignment).
#include "script/builtins/text/string_parser_object.h"

#include "script/builtins/string.h"
#include "script/core/context.h"

// Keeps a text cursor whose text is either a copy held in parser_ or a script string parsed in
// place. attached_ decides which: when it is set, Parser() points the cursor at that string's
// present buffer before handing it out, and when it is null the cursor's own text counts. The
// value operations therefore go through Parser() and not straight to parser_. Replacing the text
// means changing both members, in an order that keeps the old string alive as long as something
// may still read it.
PL_IMPLEMENT_CLASS(PLStringParser, PLObject);

namespace Pellion {

// Position and mark are cut back separately: with position 8, mark 3 and a new length of 5, the
// position becomes 5 and the mark stays 3.
void PLStringParser::Cursor::Follow(const char16_t* text, u32 length) {
    text_ = text;
    textLength_ = length;
    if (position_ > length)
        position_ = length;
    if (mark_ > length)
        mark_ = length;
}

void PLStringParser::Cursor::TakeText(const SSystem::SString& text, u32 position) {
    // Without memory the copy stays empty, as its length then says.
    NBX_IGNORE_STATUS(SString::Assign(text), "a failed copy is an empty text");
    // Comes after the copy, which may have changed the buffer and length that the cursor has to
    // use.
    UseOwnText();
    SetPosition(position);  // answers the position, at most the length
}

void PLStringParser::Cursor::Empty() {
    NBX_IGNORE_STATUS(SString::Assign(nullptr), "freeing never fails");
    text_ = nullptr;
    textLength_ = 0;
    position_ = mark_ = 0;
}

PLStringParser::PLStringParser(PLClass* cls) : PLObject(cls, kTypeOther) {}

PLStringParser::~PLStringParser() {
    PLObject::Release(attached_);
}

SSystem::SStringParser& PLStringParser::Parser() {
    if (attached_) {
        const SSystem::SString& text = attached_->GetText();
        parser_.Follow(text.GetData(), text.GetLength());
    }
    return parser_;
}

void PLStringParser::DropAttached(PLContext* ctx) {
    // The member is cleared before the release, so that code run by the release no longer finds
    // the string here.
    PLString* old = attached_;
    attached_ = nullptr;
    if (old && ctx)
        ctx->ReleaseObject(old);
    else
        PLObject::Release(old);
}

void PLStringParser::SetOwnText(PLContext* ctx, const SSystem::SString& text, u32 position) {
    // Copies before releasing, since text may belong to the attached string and would be freed
    // with its last reference.
    parser_.TakeText(text, position);
    DropAttached(ctx);
}

void PLStringParser::Attach(PLContext* ctx, PLString* text) {
    // The new reference comes first: if text is already attached and this is its only holder, the
    // count goes 1, 2, 1 and never reaches 0.
    text->AddRef();
    DropAttached(ctx);
    attached_ = text;
    parser_.AttachString(text->GetText());
}

void PLStringParser::ReleaseText(PLContext* ctx) {
    parser_.Empty();
    DropAttached(ctx);
}

bool PLStringParser::LoadFile(PLContext* ctx, const SSystem::SString& path, int encoding) {
    // A failed load leaves the text as it was, attached string included.
    if (parser_.LoadFile(path.GetText(), encoding) != 0)
        return false;
    // Needed for the loaded text to count: with attached_ still set, the next Parser() would turn
    // the cursor back to the string.
    DropAttached(ctx);
    return true;
}

void PLStringParser::LoadStream(PLContext* ctx, SSystem::SInputStream* stream, int encoding) {
    NBX_IGNORE_STATUS(parser_.LoadStream(stream, encoding), "reading a stream always answers 0");
    DropAttached(ctx);
}

PLObject* PLStringParser::IsInstanceOfName(PLName name) {
    return name == PLName(u"StringParser") ? this : nullptr;
}

bool PLStringParser::IsTrue() {
    return Parser().GetParsedLength() != 0;
}

bool PLStringParser::ToString(SSystem::SString& out) {
    SSystem::SStringParser& parser = Parser();
    out = parser.GetSubString(0, -1);
    return true;
}

// Compares text forms, so a parser can equal a plain string; position and mark play no part.
bool PLStringParser::Equals(PLObject* other) {
    SSystem::SString theirs;
    if (!other || !other->ToString(theirs))
        return false;
    SSystem::SString ours;
    NBX_IGNORE_STATUS(ToString(ours), "a parser always has its text");
    return ours.IsEqual(theirs);
}

void PLStringParser::Dump(SSystem::SFileInterface* stream, int, const SSystem::SString&) {
    if (!stream)
        return;
    SSystem::SString text(u"\"");
    SSystem::SString whole;
    NBX_IGNORE_STATUS(ToString(whole), "a parser always has its text");
    text += whole;
    text += u"\", index=";
    SSystem::SString number;
    // The text ab at position 1 gives "ab", index=1.
    NBX_IGNORE_STATUS(number.SetInteger(Parser().GetPosition(), 0, 10),
                      "the dump lacks only the index when the text cannot grow");
    text += number;
    WriteDumpText(stream, text);
}

void PLStringParser::Reset(PLContext* ctx) {
    ReleaseText(ctx);
    SetAttributes(0);
}

PLObject* PLStringParser::Instantiate(PLContext* ctx) {
    auto* copy = new PLStringParser(GetOwnClass());
    SSystem::SStringParser& parser = Parser();
    if (attached_) {
        const u32 position = parser.GetPosition();
        // The copy shares the string object and holds its own reference, so a later change to that
        // string shows in both parsers. Attach starts at 0, hence the position set afterwards.
        copy->Attach(ctx, attached_);
        copy->parser_.SetPosition(position);  // at most the length
    } else {
        copy->parser_.CopyFrom(parser);
    }
    return copy;
}

PLObject* PLStringParser::Assign(PLContext* ctx, PLObject* value) {
    PLObject* target = value ? value->Dereference() : nullptr;
    // A string is attached, not copied. Another value, such as a second StringParser, is turned
    // into text first and parsed from position 0.
    if (auto* text =
            target ? static_cast<PLString*>(target->DynamicCast(&PLString::classInfo)) : nullptr) {
        Attach(ctx, text);
    } else {
        SSystem::SString copy;
        // The text goes into a local first, so a failed conversion leaves this parser as it was.
        if (!target || !target->ToString(copy)) {
            ctx->RaiseError(u"文字列へ変換できません");
            return nullptr;
        }
        SetOwnText(ctx, copy, 0);
    }
    AddRef();
    return this;
}

}  // namespace Pellion
