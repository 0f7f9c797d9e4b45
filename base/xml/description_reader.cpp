// Reading an XML element tree from bytes: the declaration, the conversion to
// UTF-16 and the recursive reader of element contents.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "base/encoding/encoding.h"
#include "base/file/stream_buffer.h"
#include "base/xml/description.h"

namespace {

constexpr char kNoClosingBracket[] = "> の閉じ括弧がありません。";
constexpr char kNoMatchingTag[] = "> に対応するタグがありません。";
constexpr char kBadSlash[] = "書式中に不正な / 記号を見つけました。";
constexpr char kBadAttributeHead[] = "> タグに不正なタグ属性 '";
constexpr char kBadAttributeTail[] = "' が指定されています。";
constexpr char kTooDeep[] = "要素の入れ子が深すぎます。";
constexpr char kBadCharacterCode[] = "&#xxx; 構文で文字コードの指定が不正です。\n";
constexpr char kNoReferenceSemicolon[] = "&#xxx; 構文がセミコロンで閉じられていません。\n";
constexpr char kNoEntitySemicolon[] = "特殊文字の終端はセミコロンで終わらなければなりません。\n";
constexpr char kBareAmpersand[] = "& 記号は &amp; と記述しなければなりません。\n";

// One piece of a message: fixed UTF-8 text or a UTF-16 name from the
// document. Names are turned into UTF-8 too, so that a message is one
// encoding throughout whatever the system's code page.
struct Piece {
    Piece(const char* text) : text(text) {}          // NOLINT(google-explicit-constructor)
    Piece(const EWideString& name) : name(&name) {}  // NOLINT(google-explicit-constructor)
    const char* text = nullptr;
    const EWideString* name = nullptr;
};

EString Message(std::initializer_list<Piece> pieces) {
    EString message;
    for (const Piece& piece : pieces) {
        if (piece.text) {
            message.Append(piece.text);
        } else {
            EString utf8;
            if (nbxWideStringToMultiByte(utf8, *piece.name, NBX_ENCODING_UTF8) == NBX_SUCCESS)
                message.Append(utf8);
        }
    }
    return message;
}

// Names of the five entities and the characters they stand for.
char16_t NamedEntity(const char16_t* name, u32 length) {
    struct Entity {
        const char16_t* name;
        u32 length;
        char16_t character;
    };
    static constexpr Entity kEntities[] = {
        {u"lt", 2, u'<'},  {u"gt", 2, u'>'},   {u"quot", 4, u'"'},
        {u"amp", 3, u'&'}, {u"nbsp", 4, u' '},
    };
    for (const Entity& entity : kEntities) {
        if (entity.length == length && std::memcmp(entity.name, name, length * 2) == 0)
            return entity.character;
    }
    return 0;
}

// True when the text equals tag, ignoring the case of ASCII letters.
bool EqualsNoCase(const char16_t* text, u32 length, const EWideString& tag) {
    if (length != tag.GetLength())
        return false;
    const char16_t* other = tag.GetText();
    for (u32 i = 0; i < length; ++i) {
        char16_t a = text[i];
        char16_t b = other[i];
        if (a >= u'a' && a <= u'z')
            a = static_cast<char16_t>(a - 32);
        if (b >= u'a' && b <= u'z')
            b = static_cast<char16_t>(b - 32);
        if (a != b)
            return false;
    }
    return true;
}

// Copies the text into out, keeping out's buffer when it is large enough
// (assigning a text would always reallocate it).
void AssignKeepingBuffer(EWideString& out, const char16_t* text, u32 length) {
    if (out.GetBuffer() && !out.IsBorrowed() && out.GetCapacity() >= length) {
        std::memcpy(out.GetBuffer(), text, length * sizeof(char16_t));
        out.SetLength(static_cast<i32>(length));
        return;
    }
    out.Assign(text, length);
}

// Makes out the text, borrowed from the arena when there is one (and it has
// memory), else in a buffer of its own.
void StoreText(EWideString& out, const char16_t* text, u32 length, EDescriptionArena* arena) {
    if (arena) {
        if (const char16_t* stored = arena->Store(text, length)) {
            out.Borrow(stored, length);
            return;
        }
    }
    out.Assign(text, length);
}

// An attribute name stored in the arena: the tag-sorted array builds its
// element's tag from it by moving a borrowed string, without a copy.
struct BorrowedKey {
    const char16_t* text;
    u32 length;
    operator EWideString() const {  // NOLINT(google-explicit-constructor)
        EWideString name;
        name.Borrow(text, length);
        return name;
    }
};

bool StartsWith(const char* data, u32 length, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(data, prefix, n) == 0;
}

// The encoding an XML declaration names ("encoding" = value; a name the
// library does not know gives code 0), or -1 when it names none. The items
// are scanned until the first one that is not of the form name = value.
int DeclaredEncoding(const char* declaration, u32 length) {
    EDescription::EStreamXMLString items(EWideString(declaration, static_cast<i32>(length)));
    EWideString name;
    EWideString value;
    int encoding = -1;
    for (;;) {
        u32 start = 0;
        if (items.ScanTokenRange(&start) != EStreamWideString::kWordToken)
            break;
        name.Assign(items.Data() + start, items.GetPosition() - start);
        if (!items.MatchOneOf(u"="))
            break;
        if (items.MatchOneOf(u"\"")) {
            items.ReadUntil(value, u'"', 0);
        } else {
            items.ReadWord(value);
        }
        if (name == u"encoding")
            encoding = nbxGetEncodingCode(value.GetText());
    }
    return encoding;
}

}  // namespace

// ---- the text stream of the reader ----

EDescription::EStreamXMLString::EStreamXMLString(EWideString&& text) {
    EWideString::operator=(std::move(text));
    position_ = 0;
}

void EDescription::EStreamXMLString::SkipTo(char16_t ch, int mode) {
    if (mode == kModeEscaped && (ch == u'"' || ch == u'\'')) {
        // A backslash keeps the character after it from ending the value.
        while (position_ < length_) {
            const char16_t c = buffer_[position_];
            if (c == ch)
                return;
            position_ += c == u'\\' && position_ + 1 < length_ ? 2 : 1;
        }
        return;
    }
    while (position_ < length_ && buffer_[position_] != ch)
        ++position_;
}

void EDescription::EStreamXMLString::ScanToken(int* kind) {
    if (position_ < length_ && !IsDelimiter(buffer_[position_])) {
        ++position_;
        while (position_ < length_ && IsWordChar(buffer_[position_]))
            ++position_;
        if (kind)
            *kind = kWordToken;
        return;
    }
    EStreamWideString::ScanToken(kind);
}

int EDescription::EStreamXMLString::ScanTokenRange(u32* start) {
    SkipSpace();
    *start = position_;
    if (position_ >= length_)
        return -1;
    int kind = kWordToken;
    EStreamXMLString::ScanToken(&kind);
    return kind;
}

void EDescription::EStreamXMLString::ScanPlainText(EWideString& out, bool& lineFlag) {
    const char16_t* text = buffer_;
    const u32 end = length_;
    u32 p = position_;
    u32 run = p;  // start of the characters kept but not yet appended
    while (p < end) {
        const char16_t c = text[p];
        if (c > 32) {
            if (c == u'<' || c == u'&')
                break;
            lineFlag = true;
            ++p;
            continue;
        }
        const bool blank = c == u' ' || c == u'\t';
        if (blank && lineFlag) {
            ++p;
            continue;
        }
        // A blank that starts a line, or a control character (line breaks
        // among them, which also end the line): dropped.
        if (p > run)
            out.Append(text + run, p - run);
        if (!blank)
            lineFlag = false;
        run = ++p;
    }
    if (p > run)
        out.Append(text + run, p - run);
    position_ = p;
}

// ---- reading ----

NBXError EDescription::ReadDescription(EStreamBuffer& source, int mode, int defaultEncoding) {
    EString bytes;
    const u32 queued = source.GetCount();
    if (queued > 0) {
        // The converters count in int.
        if (queued > 0x7FFFFFFFu) {
            source.Clear();
            return NBX_FAILURE;
        }
        bytes.AllocBuffer(queued);
        if (!bytes.GetBuffer() || bytes.GetCapacity() < queued) {
            source.Clear();
            return NBX_FAILURE;
        }
        bytes.SetLength(static_cast<i32>(source.Read(bytes.GetBuffer(), queued)));
    }
    source.Clear();

    const char* data = bytes.GetText();
    const u32 length = bytes.GetLength();
    // A UTF-8 byte-order mark in front of the document is no part of it.
    const u32 skip = StartsWith(data, length, "\xEF\xBB\xBF") ? 3 : 0;
    int encoding = -1;
    if ((mode == kModeXML || mode == kModeDeclared) &&
        StartsWith(data + skip, length - skip, "<?xml")) {
        const char* items = data + skip + 5;
        const u32 available = length - skip - 5;
        u32 end = 0;
        while (end < available &&
               !(items[end] == '?' && end + 1 < available && items[end + 1] == '>'))
            ++end;
        encoding = DeclaredEncoding(items, end);
        // The declaration itself stays in the text and is skipped there as a
        // processing instruction.
    }
    // Mode 2 reads attribute values with character references whether or
    // not a declaration is present: a document without one is plain XML
    // (for example an installation log written by other tools), and
    // decoding backslash escapes there would eat the backslashes of paths.
    const int escapeMode = mode == kModeXML || mode == kModeDeclared ? kModeXML : kModeEscaped;

    if (skip > 0)
        bytes = EString(data + skip, static_cast<i32>(length - skip));
    EWideString wide;
    const NBXError converted =
        nbxMultiByteToWideString(wide, bytes, encoding >= 0 ? encoding : defaultEncoding);
    if (converted != NBX_SUCCESS)
        return converted;
    bytes.FreeBuffer();

    RemoveContents();
    EStreamXMLString text(std::move(wide));
    return ReadContents(this, text, escapeMode);
}

// What the reader carries through the levels of a document: the text, the
// escape mode, and scratch strings. Pending text is always flushed before a
// child is read, so one buffer serves every level and keeps its capacity.
struct EDescription::ReadState {
    EStreamXMLString& text;
    int escapeMode;
    // Where the texts of new nodes go; null: into buffers of their own.
    EDescriptionArena* arena;
    EWideString pending;
    EWideString name;
    EWideString value;
};

NBXError EDescription::ReadContents(EDescription* node, EStreamXMLString& text, int escapeMode) {
    // Texts borrow from this node's storage only when they are its own
    // descendants, which cannot outlive it.
    ReadState state{text, escapeMode, node == this ? &arena_ : nullptr, {}, {}, {}};
    return ReadContentsAt(node, state, 0);
}

void EDescription::AddTextRun(EDescription* node, ReadState& state) {
    EDescription* run = CreateDescription();
    if (run) {
        StoreText(run->text_, state.pending.GetText(), state.pending.GetLength(), state.arena);
        node->AddContent(run);
    }
    state.pending.SetLength(0);  // keeps its buffer for the next run
}

NBXError EDescription::ReadContentsAt(EDescription* node, ReadState& state, int depth) {
    EStreamXMLString& text = state.text;
    EWideString& pending = state.pending;
    bool lineFlag = false;
    NBXError result = NBX_SUCCESS;
    for (;;) {
        text.ScanPlainText(pending, lineFlag);
        if (text.IsEnd())
            break;
        const char16_t c = text.GetChar();
        if (c == u'&') {
            lineFlag = true;
            ReadReference(state);
            continue;
        }
        // '<'
        if (!pending.IsEmpty())
            AddTextRun(node, state);
        text.SkipSpace();
        switch (text.PeekChar()) {
            case u'/': {
                text.GetChar();
                u32 start = 0;
                text.ScanTokenRange(&start);
                const u32 length = text.GetPosition() - start;
                if (EqualsNoCase(text.Data() + start, length, node->tag_)) {
                    if (text.MatchOneOf(u">"))
                        return result;
                    const EWideString name(text.Data() + start, static_cast<i32>(length));
                    OutputError(Message({"</", name, kNoClosingBracket}).GetText());
                    return NBX_FAILURE;
                }
                // A closing tag of some other element: reported and passed
                // over; its '>' is read as text.
                const EWideString name(text.Data() + start, static_cast<i32>(length));
                OutputError(Message({"</", name, kNoMatchingTag}).GetText());
                text.SkipTo(u'>', 0);
                result = NBX_FAILURE;
                break;
            }
            case u'?':
                text.SkipTo(u'>', 0);
                text.GetChar();
                break;
            case u'!': {
                const u32 start = text.GetPosition();
                text.GetChar();
                const char16_t* data = text.Data();
                const u32 length = text.GetLength();
                u32 p = text.GetPosition();
                if (p + 1 < length && data[p] == u'-' && data[p + 1] == u'-') {
                    // A comment runs to a '>' that follows at least two '-'.
                    p += 2;
                    int dashes = 0;
                    while (p < length) {
                        const char16_t ch = data[p++];
                        if (ch == u'>' && dashes >= 2)
                            break;
                        dashes = ch == u'-' ? dashes + 1 : 0;
                    }
                    text.SetPosition(p);
                    EDescription* comment = new EDescription();
                    if (comment) {
                        static const char16_t kCommentTag[] = u"!--";
                        comment->tag_.Borrow(kCommentTag, 3);
                        StoreText(comment->text_, data + start, p - start, state.arena);
                        node->AddContent(comment);
                    }
                } else {
                    // Other declarations are skipped.
                    text.SkipTo(u'>', 0);
                    text.GetChar();
                }
                break;
            }
            default: {
                bool stop = false;
                const NBXError element = ReadElement(node, state, depth, &stop);
                if (stop)
                    return element;
                if (element != NBX_SUCCESS)
                    result = element;
                break;
            }
        }
    }
    if (!pending.IsEmpty())
        AddTextRun(node, state);
    return result;
}

NBXError EDescription::ReadElement(EDescription* node, ReadState& state, int depth, bool* stop) {
    EStreamXMLString& text = state.text;
    EDescription* child = CreateDescription();
    if (!child) {
        *stop = true;
        return NBX_FAILURE;
    }
    child->parent_ = node;
    {
        u32 start = 0;
        text.ScanTokenRange(&start);
        const u32 length = text.GetPosition() - start;
        if (length == 1 && text.Data()[start] == u'>') {
            delete child;  // "<>"
            return NBX_SUCCESS;
        }
        StoreText(child->tag_, text.Data() + start, length, state.arena);
    }
    if (node->children_.Add(child) < 0) {
        delete child;
        *stop = true;
        return NBX_FAILURE;
    }

    NBXError result = NBX_SUCCESS;
    EWideString& name = state.name;
    for (;;) {
        if (text.SkipSpace())
            break;
        const char16_t c = text.PeekChar();
        if (c == u'>') {
            text.GetChar();
            break;
        }
        if (c == u'/') {
            text.GetChar();
            if (text.PeekChar() == u'>') {
                text.GetChar();
                return NBX_SUCCESS;  // an empty element
            }
            // What follows belongs to the node, not to the child.
            OutputError(kBadSlash);
            return NBX_FAILURE;
        }
        u32 start = 0;
        const int kind = text.ScanTokenRange(&start);
        const char16_t* nameText = text.Data() + start;
        const u32 nameLength = text.GetPosition() - start;
        if (kind != EStreamWideString::kWordToken) {
            AssignKeepingBuffer(name, nameText, nameLength);
            OutputError(
                Message({"<", child->tag_, kBadAttributeHead, name, kBadAttributeTail}).GetText());
            text.SkipTo(u'>', 0);  // the '>' becomes the child's first text
            result = NBX_FAILURE;
            break;
        }
        EWideString* value = new EWideString();
        if (!value) {
            *stop = true;
            return NBX_FAILURE;
        }
        if (text.MatchOneOf(u"=")) {
            // Up to the closing quote (which is consumed), or the next blank.
            u32 from;
            u32 to;
            if (text.MatchOneOf(u"\"")) {
                from = text.GetPosition();
                text.SkipTo(u'"', state.escapeMode);
                to = text.GetPosition();
                if (text.PeekChar() == u'"')
                    text.GetChar();
            } else {
                text.SkipSpace();
                from = text.GetPosition();
                text.SkipToSpace();
                to = text.GetPosition();
            }
            EWideString& raw = state.value;
            AssignKeepingBuffer(raw, text.Data() + from, to - from);
            // raw holds a buffer of its own, so decoding in place needs no
            // memory and cannot fail.
            if (state.escapeMode == kModeXML) {
                NBX_IGNORE_STATUS(raw.DecodeXMLEntities(), "raw owns its buffer");
            } else {
                NBX_IGNORE_STATUS(raw.DecodeCEscapes(), "raw owns its buffer");
            }
            StoreText(*value, raw.GetText(), raw.GetLength(), state.arena);
        }
        const char16_t* storedName =
            state.arena ? state.arena->Store(nameText, nameLength) : nullptr;
        i32 stored;
        if (storedName) {
            stored = child->attributes_.SetAt(BorrowedKey{storedName, nameLength}, value);
        } else {
            AssignKeepingBuffer(name, nameText, nameLength);
            stored = child->attributes_.SetAt(name, value);
        }
        if (stored < 0) {
            *stop = true;  // memory ran out: the attribute would be lost
            return NBX_FAILURE;
        }
    }

    if (depth >= kMaxNestingDepth) {
        OutputError(kTooDeep);
        *stop = true;
        return NBX_FAILURE;
    }
    const NBXError contents = ReadContentsAt(child, state, depth + 1);
    if (contents != NBX_SUCCESS) {
        *stop = true;
        return contents;
    }
    return result;
}

void EDescription::ReadReference(ReadState& state) {
    EStreamXMLString& text = state.text;
    EWideString& pending = state.pending;
    if (text.PeekChar() == u'#') {
        text.GetChar();
        const int radix = text.GetNumberRadix();
        if (radix < 0) {
            OutputWarning(kBadCharacterCode);
            pending.Append(u"&#");
            return;
        }
        const i64 value = text.ReadInteger(radix);
        if (value >= 0x10000 && value <= 0x10FFFF) {
            // Beyond the first plane: a surrogate pair, not the low 16 bits.
            pending.Append(static_cast<char16_t>(0xD800 | (value - 0x10000) >> 10));
            pending.Append(static_cast<char16_t>(0xDC00 | (value & 0x3FF)));
        } else {
            pending.Append(static_cast<char16_t>(value & 0xFFFF));
        }
        if (!text.MatchOneOf(u";"))
            OutputWarning(kNoReferenceSemicolon);
        return;
    }
    const u32 start = text.GetPosition();
    text.ScanToken(nullptr);
    const char16_t* name = text.Data() + start;
    const u32 length = text.GetPosition() - start;
    const char16_t character = NamedEntity(name, length);
    if (character != 0) {
        pending.Append(character);
        if (!text.MatchOneOf(u";"))
            OutputWarning(kNoEntitySemicolon);
        return;
    }
    OutputWarning(kBareAmpersand);
    pending.Append(u'&');
    pending.Append(name, length);
}
