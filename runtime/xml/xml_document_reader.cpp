// SXMLDocument: reading a stream into a tree. The reader works in place on
// the decoded text through a string parser; only names, values and texts
// are copied out of it.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/encoding/encoding.h"
#include "runtime/file/stream.h"
#include "runtime/memory/buffer_arena.h"
#include "runtime/parse/string_parser.h"
#include "runtime/string/text_encoding.h"
#include "runtime/xml/xml_document.h"

namespace SSystem {

namespace {

// Entity replacements of one read may produce at most this many units
// beyond the text's own size (kEntityBudgetFactor units per unit of text,
// plus kEntityBudgetBase): definitions that refer to earlier ones would
// otherwise grow without bound.
constexpr u64 kEntityBudgetBase = u64{1} << 20;
constexpr u64 kEntityBudgetFactor = 4;

constexpr u32 kCDataOpenLength = 9;  // "<![CDATA["

bool IsDigitOrHexLetter(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'f');
}

// The replacement of a built-in entity name, or 0.
char16_t BuiltInEntity(const char16_t* name, u32 length) {
    const auto is = [&](const char16_t* known) {
        u32 i = 0;
        while (i < length && known[i] && known[i] == name[i])
            ++i;
        return i == length && !known[i];
    };
    if (is(u"lt"))
        return u'<';
    if (is(u"gt"))
        return u'>';
    if (is(u"quot"))
        return u'"';
    if (is(u"amp"))
        return u'&';
    if (is(u"nbsp"))
        return u' ';
    return 0;
}

using Definitions = std::map<std::u16string, SString, std::less<>>;

// Where entity names are looked up: the definitions of the read under way
// (kept in a map, as a read may define very many), then a table.
struct EntityLookup {
    const Definitions* definitions;
    const STagSortArray<SString>& table;

    const SString* Find(const char16_t* name, u32 length, SString& scratch) const {
        if (definitions) {
            const auto found = definitions->find(std::u16string_view(name, length));
            if (found != definitions->end())
                return &found->second;
        }
        if (!table.GetLength())
            return nullptr;
        if (!scratch.Assign(name, static_cast<int>(length)))
            return nullptr;  // no room for the key: looked up as unknown
        return table.GetAs(scratch.GetText());
    }
};

// Appends text[0, length) to out with its references replaced. budget, when
// given, limits the units that the table's replacements may add; a
// reference refused for it stays as it is, and false is returned.
[[nodiscard]] bool AppendDecoded(std::u16string& out, const char16_t* text, u32 length,
                                 const EntityLookup& entities, u64* budget) {
    bool withinBudget = true;
    u32 runStart = 0;  // start of the text not yet appended
    u32 i = 0;
    SString scratch;
    while (i < length) {
        while (i < length && text[i] != u'&')
            ++i;
        if (i >= length)
            break;
        const u32 ampersand = i;
        u32 semicolon = ampersand + 1;
        while (semicolon < length && text[semicolon] != u';')
            ++semicolon;
        if (semicolon >= length)
            break;  // no ';' follows: this and every later '&' stay
        u32 nameStart = ampersand + 1;
        u32 nameEnd = semicolon;
        while (nameStart < nameEnd && text[nameStart] <= 0x20)
            ++nameStart;
        while (nameEnd > nameStart && text[nameEnd - 1] <= 0x20)
            --nameEnd;
        const char16_t* nameText = text + nameStart;
        const u32 nameLength = nameEnd - nameStart;

        bool replaced = false;
        char16_t unit = 0;
        const SString* replacement = nullptr;
        if (nameLength > 0 && nameText[0] == u'#') {
            u32 digits = 1;
            int radix = 10;
            if (nameLength > 1 && (nameText[1] == u'x' || nameText[1] == u'X')) {
                radix = 16;
                digits = 2;
            }
            SStringParser number;
            number.AttachText(nameText + digits, static_cast<int>(nameLength - digits));
            unit = static_cast<char16_t>(number.ReadInteger(radix) & 0xFFFF);
            replaced = true;
        } else {
            // A name holding U+0000 cannot match a table name, which ends there.
            bool plain = true;
            for (u32 k = 0; k < nameLength; ++k)
                plain = plain && nameText[k] != 0;
            if (plain)
                replacement = entities.Find(nameText, nameLength, scratch);
            if (replacement) {
                const u32 units = replacement->GetLength();
                if (budget && units > *budget) {
                    replacement = nullptr;
                    withinBudget = false;
                } else {
                    if (budget)
                        *budget -= units;
                    replaced = true;
                }
            } else if (plain) {
                unit = BuiltInEntity(nameText, nameLength);
                replaced = unit != 0;
            }
        }
        if (replaced) {
            out.append(text + runStart, ampersand - runStart);
            if (replacement) {
                out.append(replacement->GetText(), replacement->GetLength());
            } else {
                out.push_back(unit);
            }
            runStart = semicolon + 1;
        }
        i = semicolon + 1;
    }
    out.append(text + runStart, length - runStart);
    return withinBudget;
}

// A message of several parts; without memory the parts that fitted.
SString Joined(std::initializer_list<const char16_t*> parts) {
    SString out;
    for (const char16_t* part : parts) {
        if (!out.Append(part))
            break;
    }
    return out;
}

// Reads `in` until a read yields 0 into the buffer of bytes (reserved,
// never zero-filled: the length stays 0) and sets total to the byte count.
// A stream that tells its length gets a buffer of that size up front, read
// straight into (no queue, no copy); it grows only when more follows, and a
// told length beyond kMaxFirstBuffer is only believed as the bytes come.
// False when the total would pass kMaxArrayLength or memory runs out.
[[nodiscard]] bool ReadAllBytes(SFileInterface* in, SArray<unsigned char>& bytes, u32& total) {
    constexpr u32 kPiece = 1u << 20;            // the most asked of one read
    constexpr u32 kMaxFirstBuffer = 64u << 20;  // a told length reserves no more
    total = 0;
    u64 expected = 0;
    if (in->IsSeekable()) {
        const u64 length = in->GetLength();
        const u64 position = in->GetPosition();
        expected = length > position ? length - position : 0;
    }
    if (expected > kMaxFirstBuffer)
        expected = kMaxFirstBuffer;
    if (expected && !bytes.Reserve(static_cast<u32>(expected)))
        return false;
    SInputStream* stream = in->AsInputStream();
    unsigned char spare[4096];  // finds the end of a buffer that is full
    for (;;) {
        const u32 room = bytes.GetCapacity() - total;
        unsigned char* into = room ? bytes.GetData() + total : spare;
        u32 asked = room ? room : static_cast<u32>(sizeof spare);
        if (asked > kPiece)
            asked = kPiece;
        u32 got = stream->Read(into, asked);
        if (got > asked)
            got = asked;
        if (got == 0)
            break;
        if (got > kMaxArrayLength - total)
            return false;
        if (!room) {
            const u32 grown = array_detail::GrownCapacity(total, total + got);
            if (!grown || !bytes.Reserve(grown))
                return false;
            std::memcpy(bytes.GetData() + total, spare, got);
        }
        total += got;
    }
    return true;
}

// The source text of a read: DecodeText's result, in one pass for UTF-8 (a
// unit per byte at most, so the buffer is sized by the byte count and
// nothing is counted first). False when memory ran out.
[[nodiscard]] bool DecodeSource(SString& text, int encoding, const unsigned char* data,
                                int byteCount) {
    if (!byteCount)
        return text.Assign(u"") != nullptr;
    if (encoding == kEncodingUTF8) {
        if (char16_t* buffer = text.GetBuffer(byteCount)) {
            const int written =
                nbxUTF8ToUTF16(reinterpret_cast<const char*>(data), byteCount, buffer, byteCount);
            text.ReleaseBuffer(written);
            return true;
        }
        // Counted first, the text may still fit where the bound does not.
    }
    NBX_IGNORE_STATUS(DecodeText(text, encoding, data, byteCount),
                      "the string tells: null when memory ran out");
    return !text.IsNull();
}

}  // namespace

// A node the reader makes: room lent by the read's arena of nodes, whose
// blocks come from the global library heap. Only its deleting destructor
// differs: the room goes back to its block, and the block to the heap once
// every node lent from it is gone (on whatever thread frees them).
class SXMLDocument::LentNode final : public SXMLDocument {
public:
    static void* operator new(std::size_t size, SBufferArena& arena) noexcept {
        return arena.Lend(size);
    }
    static void operator delete(void* room, SBufferArena&) noexcept {
        SBufferArena::GiveBack(room);
    }
    static void operator delete(void* room) noexcept { SBufferArena::GiveBack(room); }
};

// The state of one read: the parser, the entity table, the error sink, what
// is left of the entity budget, the arena that lends the buffers of the
// names, values and texts the read stores (they go back when the tree is
// freed or a text grows), and the arena of the nodes it makes.
class SXMLDocument::Reader {
public:
    Reader(SStringParser& parser, STagSortArray<SString>& entities, SParserErrorInterface* err)
        : parser(parser), entities(entities), err(err) {
        budget = kEntityBudgetBase + kEntityBudgetFactor * u64{parser.GetParsedLength()};
    }
    // The read's definitions go into the caller's table, in name order.
    ~Reader() {
        for (const auto& [name, value] : definitions) {
            if (SString* stored = new (std::nothrow) SString(value))
                NBX_IGNORE_STATUS(entities.SetAs(name.c_str(), stored),
                                  "a destructor has nobody to tell: without memory a later "
                                  "read of the same table lacks the definition");
        }
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    [[nodiscard]] int ReadContents(SXMLDocument& node, int depth);
    [[nodiscard]] int ReadNode(SXMLDocument& node, int depth) {
        node.RemoveContents();
        return ReadIntoEmpty(node, depth);
    }
    // ReadNode for a node that holds nothing yet.
    [[nodiscard]] int ReadIntoEmpty(SXMLDocument& node, int depth);
    [[nodiscard]] int ReadName(SString& out);
    // Reads the attributes, then stores them in name order (the last of a
    // repeated name wins), so that a long list costs no more than sorting.
    [[nodiscard]] int ReadAttributes(SXMLDocument& node) {
        pending.clear();
        const int errors = ReadAttributeList();
        return errors + StoreAttributes(node);
    }
    [[nodiscard]] int ReadAttributeValue(SString& out);
    [[nodiscard]] int SkipDeclaration();

private:
    void Error(const char16_t* message) { err->OutputError(&parser, message); }
    void Error(const SString& message) { Error(message.GetText()); }
    // A store that found no memory: reported and counted like a node that
    // could not be made, and the read ends.
    [[nodiscard]] int NoMemory() {
        Error(u"メモリが不足しています");
        StopReading();
        return 1;
    }

    // True when the text at the position starts with s (nothing skipped).
    bool At(const char16_t* s) const {
        const char16_t* text = parser.GetParsedText();
        const u32 length = parser.GetParsedLength();
        u32 p = parser.GetPosition();
        for (; *s; ++s, ++p) {
            if (p >= length || text[p] != *s)
                return false;
        }
        return true;
    }
    void Advance(u32 n) { parser.SetPosition(parser.GetPosition() + n); }
    // SeekString, remembering where a search failed: the text does not
    // change, so it fails again from any later position. Without this a
    // text of many unterminated comments would take quadratic time.
    [[nodiscard]] bool Seek(const char16_t* s, u32& failedFrom) {
        if (parser.GetPosition() >= failedFrom)
            return false;
        if (parser.SeekString(s))
            return true;
        failedFrom = parser.GetPosition();
        return false;
    }
    // Moves to the end, which ends every level of the read.
    void StopReading() { parser.SetPosition(parser.GetParsedLength()); }

    // Appends the decoded range of the parsed text to `decoded`; reports
    // (once) and counts when the entity budget refused a replacement.
    [[nodiscard]] int Decode(u32 start, u32 end);
    // Decode of one range into out; a range without references is stored
    // as it is.
    [[nodiscard]] int DecodeInto(SString& out, u32 start, u32 end) {
        if (!Holds(start, end, u"&")) {
            if (!Store(out, parser.GetParsedText() + start, end > start ? end - start : 0))
                return NoMemory();
            return 0;
        }
        decoded.clear();
        const int errors = Decode(start, end);
        if (!Store(out, decoded.data(), decoded.size()))
            return errors + NoMemory();
        return errors;
    }
    // True when the parsed text in [start, end) holds one of the units.
    bool Holds(u32 start, u32 end, std::u16string_view units) const {
        const char16_t* text = parser.GetParsedText();
        for (u32 i = start; i < end; ++i) {
            if (units.find(text[i]) != std::u16string_view::npos)
                return true;
        }
        return false;
    }
    // out = text[0, length), a string without a buffer borrowing one from
    // the arena. False without memory.
    [[nodiscard]] bool Store(SString& out, const char16_t* text, std::size_t length) {
        return out.AssignLent(&arena, text, static_cast<int>(length)) != nullptr;
    }
    [[nodiscard]] int ReadText(SXMLDocument& node);
    [[nodiscard]] int ReadAttributeList();
    [[nodiscard]] int StoreAttributes(SXMLDocument& node);

    SStringParser& parser;
    STagSortArray<SString>& entities;
    SParserErrorInterface* err;
    SBufferArena arena;
    SBufferArena nodes{SBufferArena::Blocks::LibraryHeap};
    u64 budget;
    bool budgetReported = false;
    std::u16string decoded;                                   // reused for every text and value
    Definitions definitions;                                  // <!ENTITY> definitions of this read
    std::vector<std::pair<std::u16string, SString>> pending;  // attributes read
    // Scratch strings whose buffers are reused from name to name.
    SString word;
    SString closing;
    SString elementName;
    SString attributeName;
    // Positions from which each closing mark is known to be missing.
    static constexpr u32 kUnknown = 0xFFFFFFFFu;
    u32 noCommentEnd = kUnknown;
    u32 noCDataEnd = kUnknown;
    u32 noInstructionEnd = kUnknown;
    u32 noTagEnd = kUnknown;
};

int SXMLDocument::Reader::Decode(u32 start, u32 end) {
    if (end <= start)
        return 0;
    const char16_t* text = parser.GetParsedText() + start;
    const EntityLookup lookup{&definitions, entities};
    if (AppendDecoded(decoded, text, end - start, lookup, &budget) || budgetReported)
        return 0;
    budgetReported = true;
    Error(u"エンティティの展開が大きすぎます");
    return 1;
}

int SXMLDocument::Reader::ReadContents(SXMLDocument& node, int depth) {
    if (!parser.SkipBlanks())
        return 0;
    int errors = 0;
    while (!At(u"</")) {
        SXMLDocument* child = new (nodes) LentNode();
        if (!child)
            return errors + NoMemory();
        const u32 before = parser.GetPosition();
        errors += ReadIntoEmpty(*child, depth + 1);
        if (!child->tag.IsEmpty() || child->children.GetLength() || child->attributes.GetLength() ||
            !child->text.IsEmpty()) {
            // The first buffer, of the size the growth rule starts with, is
            // borrowed; a longer list grows into one of its own.
            if (!node.children.GetData())
                NBX_IGNORE_STATUS(
                    node.children.BorrowBuffer(arena, array_detail::GrownCapacity(0, 1)),
                    "an array the arena does not lend to allocates as it grows");
            if (!node.AddChild(child))
                return errors + NoMemory();  // AddChild has deleted the child
        } else {
            delete child;
        }
        if (parser.GetPosition() == before)
            parser.GetChar();  // never stall on a character no step takes
        if (!parser.SkipBlanks())
            return errors;
    }
    Advance(2);
    errors += ReadName(closing);
    if (closing.NotEquals(node.tag)) {
        Error(
            Joined({u"<", node.tag.GetText(), u"> に対応しない </", closing.GetText(), u"> です"}));
        ++errors;
    }
    if (Seek(u">", noTagEnd)) {
        Advance(1);
    } else {
        Error(Joined({u"</", closing.GetText(), u" が > で閉じられていません"}));
        ++errors;
    }
    return errors;
}

int SXMLDocument::Reader::ReadIntoEmpty(SXMLDocument& node, int depth) {
    if (!parser.SkipBlanks() || At(u"</"))
        return 0;
    if (!At(u"<"))
        return ReadText(node);

    if (At(u"<!--")) {
        Advance(4);
        const u32 start = parser.GetPosition();
        if (!Seek(u"-->", noCommentEnd)) {
            Error(u"<!-- に対応する --> が見つかりません");
            return 1;
        }
        node.kind = typeComment;
        NBX_IGNORE_STATUS(
            Store(node.text, parser.GetParsedText() + start, parser.GetPosition() - start),
            "without memory the comment is null, dropped as empty");
        Advance(3);
        return 0;
    }
    if (At(u"<![CDATA[")) {
        // A section that directly follows another continues it: the writer
        // splits a text holding "]]>" that way.
        node.kind = typeCData;
        do {
            Advance(kCDataOpenLength);
            const u32 start = parser.GetPosition();
            if (!Seek(u"]]>", noCDataEnd)) {
                Error(u"<![CDATA[ に対応する ]]> が見つかりません");
                return 1;
            }
            const char16_t* piece = parser.GetParsedText() + start;
            const u32 length = parser.GetPosition() - start;
            // The first piece is stored, the later ones appended; an empty
            // section leaves the text null.
            if (node.text.IsNull() ? length && !Store(node.text, piece, length)
                                   : !node.text.Append(SString(piece, static_cast<int>(length))))
                return NoMemory();
            Advance(3);
        } while (At(u"<![CDATA["));
        return 0;
    }
    if (At(u"<!")) {
        Advance(2);
        return SkipDeclaration();
    }
    if (At(u"<?")) {
        Advance(2);
        if (!Seek(u"?>", noInstructionEnd)) {
            Error(u"<? に対応する ?> が見つかりません");
            return 1;
        }
        Advance(2);
        return 0;
    }

    if (depth > kMaxNestingDepth) {
        // The node stays empty (and is dropped) and the read ends here.
        Error(u"要素の入れ子が深すぎます");
        StopReading();
        return 1;
    }
    Advance(1);
    node.kind = typeElement;
    NBX_IGNORE_STATUS(elementName.SetLength(0), "the text or array is empty either way");
    int errors = ReadName(elementName);
    if (!Store(node.tag, elementName.GetData(), elementName.GetLength()) && !elementName.IsNull())
        return errors + NoMemory();
    errors += ReadAttributes(node);
    if (parser.MatchString(u">")) {
        errors += ReadContents(node, depth);
    } else if (!parser.MatchString(u"/>")) {
        Error(u"タグを閉じる > が見つかりません");
        ++errors;
    }
    return errors;
}

int SXMLDocument::Reader::ReadText(SXMLDocument& node) {
    node.kind = typeText;
    const char16_t* text = parser.GetParsedText();
    const u32 length = parser.GetParsedLength();
    u32 p = parser.GetPosition();
    u32 end = p;
    while (end < length && text[end] != u'<')
        ++end;
    if (!Holds(p, end, u"\r\n&")) {
        // One line without references: stored as it stands, trimmed.
        while (p < end && text[p] <= 0x20)
            ++p;
        u32 last = end;
        while (last > p && text[last - 1] <= 0x20)
            --last;
        if (!Store(node.text, text + p, last - p))
            return NoMemory();
        parser.SetPosition(end);
        return 0;
    }
    int errors = 0;
    decoded.clear();
    // Line by line: from the first character above U+0020 to the line end,
    // trailing blanks and controls removed; the lines joined as they are.
    while (p < end) {
        while (p < end && text[p] <= 0x20)
            ++p;
        u32 lineEnd = p;
        while (lineEnd < end && text[lineEnd] != u'\r' && text[lineEnd] != u'\n')
            ++lineEnd;
        u32 last = lineEnd;
        while (last > p && text[last - 1] <= 0x20)
            --last;
        errors += Decode(p, last);
        p = lineEnd;
    }
    if (!Store(node.text, decoded.data(), decoded.size()))
        return errors + NoMemory();
    parser.SetPosition(end);
    return errors;
}

int SXMLDocument::Reader::ReadName(SString& out) {
    // Most names are one word: it is read straight into out.
    if (parser.ReadWord(out) != SStringParser::tokenNormal) {
        Error(Joined({u"'", out.GetText(), u"' は不正な名前です"}));
        NBX_IGNORE_STATUS(out.Assign(u""), "the name is refused: empty or null alike");
        return 1;
    }
    for (;;) {
        const char16_t separator = parser.ReadCharOf(u":-");
        if (separator != u':' && separator != u'-')
            return 0;
        if (!out.AppendChar(separator))
            return NoMemory();
        if (parser.ReadWord(word) != SStringParser::tokenNormal) {
            Error(Joined({u"'", word.GetText(), u"' は不正な名前です"}));
            return 1;
        }
        if (!out.Append(word))
            return NoMemory();
    }
}

int SXMLDocument::Reader::StoreAttributes(SXMLDocument& node) {
    if (node.attributes.GetLength()) {
        for (const auto& [name, value] : pending)
            node.SetAttribute(name.c_str(), value);
        return 0;
    }
    const auto byName = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (pending.size() <= 16) {
        // Most elements have a few attributes: no sort buffer for them.
        for (std::size_t i = 1; i < pending.size(); ++i) {
            for (std::size_t k = i; k > 0 && byName(pending[k], pending[k - 1]); --k)
                std::swap(pending[k], pending[k - 1]);
        }
    } else {
        std::stable_sort(pending.begin(), pending.end(), byName);
    }
    // The array's buffer is borrowed too, as large as adding the names one
    // by one would have made it.
    const auto isLast = [&](std::size_t i) {
        return i + 1 == pending.size() || pending[i + 1].first != pending[i].first;
    };
    u32 capacity = 0;
    for (std::size_t i = 0, count = 0; i < pending.size(); ++i) {
        if (isLast(i) && ++count > capacity)
            capacity = array_detail::GrownCapacity(capacity, static_cast<u32>(count));
    }
    NBX_IGNORE_STATUS(node.attributes.BorrowBuffer(arena, capacity),
                      "an array the arena does not lend to allocates as it grows");
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (!isLast(i))
            continue;  // a later value of the same name replaces this one
        // In ascending order every insert lands at the end.
        SString* stored = new (std::nothrow) SString(static_cast<SString&&>(pending[i].second));
        if (!stored || node.attributes.Add(pending[i].first.c_str(), stored, &arena) < 0) {
            pending.clear();
            return NoMemory();  // the array deletes what it cannot store
        }
    }
    pending.clear();
    return 0;
}

int SXMLDocument::Reader::ReadAttributeList() {
    int errors = 0;
    SString& name = attributeName;
    for (;;) {
        if (!parser.SkipBlanks())
            return errors;
        const char16_t c = parser.CurrentChar();
        if (c == u'>' || c == u'?' || c == u'/')
            return errors;
        NBX_IGNORE_STATUS(name.SetLength(0), "the text or array is empty either way");
        for (;;) {
            const int kind = parser.ReadWord(word);
            if (kind != SStringParser::tokenNormal) {
                if (kind == SStringParser::tokenInvalid) {
                    Error(u"タグ属性解釈中に終端に到達しました");
                } else {
                    Error(Joined({u"タグ属性解釈中に \"", word.GetText(), u"\" を発見しました"}));
                }
                return errors + 1;
            }
            if (!name.Append(word))
                return errors + NoMemory();
            const char16_t separator = parser.ReadCharOf(u"-:=");
            if (separator == u'=')
                break;
            if (!separator) {
                Error(u"タグ属性に = が見つかりません");
                return errors + 1;
            }
            if (!name.AppendChar(separator))
                return errors + NoMemory();
        }
        SString value;
        errors += ReadAttributeValue(value);
        pending.emplace_back(std::u16string(name.GetText(), name.GetLength()),
                             static_cast<SString&&>(value));
    }
}

int SXMLDocument::Reader::ReadAttributeValue(SString& out) {
    const char16_t c = parser.CurrentChar();
    if (c == u'"' || c == u'\'') {
        parser.GetChar();
        const u32 start = parser.GetPosition();
        parser.SkipEnclosed(c, SStringParser::ctrlNoEscInQuote | SStringParser::ctrlNoEscInDQuote);
        const u32 end = parser.GetPosition();
        if (parser.CurrentChar() != c) {
            Error(u"タグ属性がクォーテーションで閉じられていません");
            return 1 + DecodeInto(out, start, end);
        }
        parser.GetChar();
        return DecodeInto(out, start, end);
    }
    err->OutputWarning(&parser, u"タグ属性がクォーテーションで囲まれていません");
    u32 start = parser.GetPosition();
    if (c == u'+' || c == u'-') {
        parser.GetChar();
        if (IsDigitOrHexLetter(parser.CurrentChar())) {
            while (parser.GetPosition() < parser.GetParsedLength() &&
                   !IsParserPunctuation(parser.CurrentChar()))
                parser.GetChar();
        }
    } else {
        parser.SkipBlanks();
        start = parser.GetPosition();
        parser.SkipTokenChars();
    }
    return DecodeInto(out, start, parser.GetPosition());
}

int SXMLDocument::Reader::SkipDeclaration() {
    int errors = 0;
    int depth = 1;
    SString name;
    SString value;
    while (parser.GetPosition() < parser.GetParsedLength()) {
        const char16_t c = parser.GetChar();
        if (c == u'<' && parser.CurrentChar() == u'!') {
            ++depth;
            if (!At(u"!ENTITY"))
                continue;
            Advance(7);
            if (!parser.ReadToken(name))
                continue;  // the text ended
            if (name.CompareWide(u">") == 0) {
                Error(u"<!ENTITY> で定義名が見つかりません");
                ++errors;
                continue;
            }
            parser.SkipBlanks();
            NBX_IGNORE_STATUS(value.Assign(u""), "ReadAttributeValue replaces it or reports");
            errors += ReadAttributeValue(value);
            definitions.insert_or_assign(std::u16string(name.GetText(), name.GetLength()),
                                         static_cast<SString&&>(value));
            continue;
        }
        if (c == u'>') {
            if (depth == 1)
                return errors;
            --depth;
        }
    }
    return errors;
}

// ---- the document's entry points ----

int SXMLDocument::ReadContents(SStringParser& parser, STagSortArray<SString>& entities,
                               SParserErrorInterface* err) {
    Reader reader(parser, entities, err ? err : this);
    return reader.ReadContents(*this, 0);
}

int SXMLDocument::ReadNode(SStringParser& parser, STagSortArray<SString>& entities,
                           SParserErrorInterface* err) {
    Reader reader(parser, entities, err ? err : this);
    return reader.ReadNode(*this, 1);
}

void SXMLDocument::DecodeEntities(SString& text, const STagSortArray<SString>& entities) {
    if (text.IsNull())
        return;
    std::u16string decoded;
    // No budget: every entity is replaced. The text stays as it was when
    // memory runs out (the function has no result).
    NBX_IGNORE_STATUS(AppendDecoded(decoded, text.GetText(), text.GetLength(),
                                    EntityLookup{nullptr, entities}, nullptr),
                      "without a budget every replacement is made");
    NBX_IGNORE_STATUS(text.Assign(decoded.data(), static_cast<int>(decoded.size())),
                      "no result to report in: without memory the text is unchanged");
}

int SXMLDocument::ReadFile(const char16_t* path, SParserErrorInterface* err) {
    SFileInterface* file = SFileOpener::GlobalOpenFile(path, kOpenRead | kOpenShareRead);
    if (!file)
        return 1;
    const int result = Read(file, err);
    delete file;
    return result;
}

int SXMLDocument::Read(SFileInterface* in, SParserErrorInterface* err) {
    if (!err)
        err = this;
    RemoveContents();
    if (!in)
        return 1;

    // 1. Every byte of the stream, in one array.
    SArray<unsigned char> bytes;
    u32 total = 0;
    if (!ReadAllBytes(in, bytes, total))
        return 1;
    const unsigned char* data = bytes.GetData();
    const int byteCount = static_cast<int>(total);

    // 2. The encoding, from a declaration on the first line.
    int errors = 0;
    int encoding = kEncodingUTF8;
    bool declared = false;
    {
        int lineLength = 0;
        while (lineLength < byteCount && data[lineLength] != '\r' && data[lineLength] != '\n')
            ++lineLength;
        // A fresh string is null after a decode only when memory ran out.
        SString line;
        NBX_IGNORE_STATUS(
            DecodeText(line, kEncodingUTF8,
                       data ? data : reinterpret_cast<const unsigned char*>(""), lineLength),
            "the string tells: null when memory ran out");
        if (line.IsNull())
            return 1;
        SStringParser first;
        first.AttachString(line);
        first.SkipBlanks();
        const u32 open = first.GetPosition();
        if (first.MatchString(u"<?xml") && first.SeekString(u"?>")) {
            declared = true;
            SStringParser inner;
            inner.AttachSubString(first, static_cast<int>(open + 5),
                                  static_cast<int>(first.GetPosition()));
            SXMLDocument scratch;
            STagSortArray<SString> none;
            Reader reader(inner, none, err);
            errors += reader.ReadAttributes(scratch);
            if (const SString* name = scratch.GetAttribute(u"encoding")) {
                encoding = GetEncodingCode(name->GetText());
                if (encoding == kEncodingUnknown)
                    encoding = DetectEncoding(data, byteCount);
                if (encoding == kEncodingUnknown)
                    encoding = kEncodingUTF8;
            }
        }
    }

    // 3. The text, past the declaration.
    SString text;
    if (!DecodeSource(text, encoding, data, byteCount))
        return 1;
    bytes.RemoveAll();
    SStringParser parser;
    parser.AttachString(text);
    if (declared) {
        parser.SkipBlanks();
        if (parser.MatchString(u"<?xml") && parser.SeekString(u"?>")) {
            parser.SetPosition(parser.GetPosition() + 2);
        } else {
            parser.SetPosition(0);
        }
    }

    // 4. The tree.
    STagSortArray<SString> entities;
    Reader reader(parser, entities, err);
    errors += reader.ReadContents(*this, 0);
    return errors ? 1 : 0;
}

}  // namespace SSystem
