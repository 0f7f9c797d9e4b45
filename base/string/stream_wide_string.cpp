// The text stream: construction, loading, the cursor and numbers. The usage
// operations are in stream_wide_string_usage.cpp.
#include "base/string/stream_wide_string.h"

#include <climits>
#include <new>
#include <utility>
#include <vector>

#include "base/encoding/encoding.h"
#include "base/file/file_object.h"

// Turns the bytes of a file into UTF-16 text and reads that text through one cursor, position_,
// which the skips, token reads and number reads share. The loaders collect bytes with ReadBytes,
// build a separate string and move it in once nothing can fail any more, then set the cursor to 0.
// ReadWord and ReadToken pass blanks, note the start, let a scanning step move the cursor and copy
// what lies between. Two bit sets, filled at construction, decide where tokens end. Number reads
// given radix 0 first look ahead with GetNumberRadix, which puts the cursor back.
NBX_IMPLEMENT_CLASS(EStreamWideString, EWideString);

namespace {

// Control characters count as blanks, code 0 included, so a NUL inside the text is skipped like a
// space. The no-break space (160) is not a blank.
bool IsBlank(char16_t c) {
    return c <= 32;
}

// The value of 0-9, A-F or a-f, else -1.
int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// "B" is also a hexadecimal digit: with a radix of 12 or more the digit loops consume it before
// this test sees it. The other letters here are not digits in DigitValue.
bool IsRadixSuffix(char16_t c) {
    switch (c) {
        case u'B':
        case u'b':
        case u'H':
        case u'h':
        case u'O':
        case u'o':
        case u'T':
        case u't':
            return true;
        default:
            return false;
    }
}

// Adds both ends and all codes between to a set of four 32-bit words; to must not exceed 127. Code
// 41 sets bit 9 of word 1. Bits already set remain.
void SetRange(u32* set, int from, int to) {
    for (int c = from; c <= to; ++c)
        set[c >> 5] |= 1u << (c & 31);
}

// The converters count in int; bytes beyond this are not read.
constexpr u64 kMaxTextBytes = INT_MAX;

// How a read of the bytes of a text ended.
enum class ReadEnd { kLimit, kShortRead, kNoMemory };

// Reads up to limit bytes in blocks of block bytes, appending to out; stops
// at the first read that returns fewer than asked. The buffer grows only
// with what really arrives, so a file that overstates its length costs
// nothing.
[[nodiscard]] ReadEnd ReadBytes(NBXFileObject& file, u64 limit, u32 block, std::vector<char>& out) {
    // With a limit of 100000 and blocks of 65536, the first round asks for 65536 bytes and the
    // second for 34464. A limit of 0 ends at once with kLimit, without a read.
    while (out.size() < limit) {
        const u64 left = limit - out.size();
        const u32 want = left < block ? static_cast<u32>(left) : block;
        const std::size_t at = out.size();
        try {
            out.resize(at + want);
        } catch (const std::bad_alloc&) {
            return ReadEnd::kNoMemory;
        }
        const u32 got = file.Read(out.data() + at, want);
        // Cuts off the part of the block that was not filled. The count is capped at want, so a
        // larger result from Read cannot stretch the buffer over bytes that were not asked for.
        out.resize(at + (got < want ? got : want));
        if (got < want)
            return ReadEnd::kShortRead;
    }
    return ReadEnd::kLimit;
}

}  // namespace

// ---- construction ----

EStreamWideString::EStreamWideString() {
    InitCharacterSets();
}

EStreamWideString::EStreamWideString(const EWideString& text) : EWideString(text) {
    InitCharacterSets();
}

// The text, the cursor and both character sets are copied. usageRun_ is not and starts null, so a
// copy made during a usage operation does not share its bookkeeping.
EStreamWideString::EStreamWideString(const EStreamWideString& other)
    : EWideString(other), position_(other.position_) {
    for (int i = 0; i < 4; ++i) {
        delimiters_[i] = other.delimiters_[i];
        singleTokens_[i] = other.singleTokens_[i];
    }
}

EStreamWideString& EStreamWideString::operator=(const EStreamWideString& other) {
    if (this != &other) {
        EWideString::operator=(other);
        // Measured against the length the assignment really left, so that the cursor cannot stand
        // beyond the text.
        position_ = other.position_ < length_ ? other.position_ : length_;
        for (int i = 0; i < 4; ++i) {
            delimiters_[i] = other.delimiters_[i];
            singleTokens_[i] = other.singleTokens_[i];
        }
    }
    return *this;
}

EStreamWideString::~EStreamWideString() = default;

void EStreamWideString::InitCharacterSets() {
    for (int i = 0; i < 4; ++i)
        delimiters_[i] = singleTokens_[i] = 0;
    // Control characters, the blank and the ASCII punctuation except '?',
    // '@' and '_'.
    SetRange(delimiters_, 0, 47);
    SetRange(delimiters_, 58, 62);
    SetRange(delimiters_, 91, 94);
    SetRange(delimiters_, 96, 96);
    SetRange(delimiters_, 123, 127);
    // These twelve are delimiters as well, and must be, because a word ends only at a delimiter.
    // As single tokens they do not join: "((" gives two tokens, while "+=" gives one symbol.
    for (const int c : {34, 39, 40, 41, 44, 59, 60, 62, 91, 93, 123, 125})
        SetRange(singleTokens_, c, c);
}

// ---- loading ----

void EStreamWideString::Reset() {
    // The explicit count of 1 makes the NUL a character of the text, so the length is 1 rather
    // than 0.
    const char16_t nul = 0;
    Assign(&nul, 1u);
    position_ = 0;
}

NBXError EStreamWideString::LoadText(NBXFileObject& file, const char* encodingName) {
    std::vector<char> bytes;
    const u32 position = file.GetPosition();
    const u32 length = file.GetLength();
    // When the file reports nothing left, rest is 0 and the second form below reads in small
    // blocks until a short read, which also covers a source whose length is not known beforehand.
    const u64 rest = position < length ? length - position : 0;
    // A short read is the end of the text; running out of memory is not.
    const ReadEnd end =
        position < length
            ? ReadBytes(file, rest < kMaxTextBytes ? rest : kMaxTextBytes, 1u << 16, bytes)
            : ReadBytes(file, kMaxTextBytes, 4096, bytes);
    if (end == ReadEnd::kNoMemory)
        return NBX_FAILURE;
    const char* data = bytes.data();
    std::size_t count = bytes.size();
    int encoding = -1;
    // A given name takes precedence: the byte-order mark is then not looked for, and all bytes go
    // to the converter.
    if (encodingName) {
        encoding = nbxGetEncodingCode(encodingName);
    } else if (count >= 2 && static_cast<unsigned char>(data[0]) == 0xFF &&
               static_cast<unsigned char>(data[1]) == 0xFE) {
        // The byte-order mark names the encoding and is not part of the text.
        data += 2;
        count -= 2;
        encoding = NBX_ENCODING_UTF16;
    } else {
        encoding = nbxDetectEncoding(data, static_cast<int>(count));
    }
    EWideString text;
    bool converted = false;
    // A negative code skips the conversion, and a failed conversion leaves converted false; both
    // end in the plain Assign below. The casts to i32 hold because reading stopped at
    // kMaxTextBytes.
    if (encoding >= 0) {
        const EString raw(data, static_cast<i32>(count));
        converted = nbxMultiByteToWideString(text, raw, encoding) == NBX_SUCCESS;
    }
    if (!converted)
        text.Assign(data, static_cast<i32>(count));
    EWideString::operator=(std::move(text));
    position_ = 0;
    return NBX_SUCCESS;
}

// Stricter than LoadText: the length the file reports must fit the converter's int and must arrive
// whole, otherwise the present text and position are kept.
NBXError EStreamWideString::LoadAnsiText(NBXFileObject& file) {
    const u32 position = file.GetPosition();
    const u32 length = file.GetLength();
    const u64 want = position < length ? length - position : 0;
    if (want > kMaxTextBytes)
        return NBX_FAILURE;
    std::vector<char> bytes;
    if (ReadBytes(file, want, 1u << 16, bytes) != ReadEnd::kLimit)
        return NBX_FAILURE;
    EWideString text;
    text.Assign(bytes.data(), static_cast<i32>(bytes.size()));
    EWideString::operator=(std::move(text));
    position_ = 0;
    return NBX_SUCCESS;
}

// Takes the units as they are, without looking for a byte-order mark: the bytes FF FE at the start
// become the character 0xFEFF. An odd last byte is not read, so 7 bytes give 3 units.
NBXError EStreamWideString::LoadWideText(NBXFileObject& file) {
    const u32 position = file.GetPosition();
    const u32 length = file.GetLength();
    const u64 units = position < length ? (length - position) / 2 : 0;
    std::vector<char> bytes;
    // A short read leaves the text as it was.
    if (ReadBytes(file, units * 2, 1u << 16, bytes) != ReadEnd::kLimit)
        return NBX_FAILURE;
    EWideString text;
    if (units > 0) {
        text.AllocBuffer(static_cast<u32>(units));
        char16_t* wide = text.GetBuffer();
        // The units are written straight into the buffer, so it must exist and be large enough
        // before the loop starts.
        if (!wide || text.GetCapacity() < units)
            return NBX_FAILURE;
        for (std::size_t k = 0; k < units; ++k) {
            // The low byte comes first whatever the machine's own order: 41 00 gives 0x0041. The
            // casts to unsigned char keep a byte such as E9 from being sign-extended into the
            // upper half.
            wide[k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                            static_cast<unsigned char>(bytes[2 * k + 1]) << 8);
        }
        text.SetLength(static_cast<i32>(units));
    }
    EWideString::operator=(std::move(text));
    position_ = 0;
    return NBX_SUCCESS;
}

// ---- cursor ----

int EStreamWideString::SkipSpace() {
    while (position_ < length_ && IsBlank(buffer_[position_]))
        ++position_;
    return position_ >= length_ ? 1 : 0;
}

int EStreamWideString::SkipLine() {
    while (position_ < length_) {
        const char16_t c = buffer_[position_++];
        if (c == u'\r' || c == u'\n') {
            // CR LF and LF CR are one break.
            const char16_t pair = c == u'\r' ? u'\n' : u'\r';
            // Only the opposite character completes a pair, so LF LF counts as two breaks and
            // leaves the second for the next call.
            if (position_ < length_ && buffer_[position_] == pair)
                ++position_;
            break;
        }
    }
    // Also 1 when the break just passed was the last thing in the text.
    return position_ >= length_ ? 1 : 0;
}

void EStreamWideString::SkipToSpace() {
    while (position_ < length_ && !IsBlank(buffer_[position_]))
        ++position_;
}

void EStreamWideString::SkipTo(char16_t ch, int /*mode*/) {
    while (position_ < length_ && buffer_[position_] != ch)
        ++position_;
}

// Takes at least one character unless the text has ended. At the end GetChar returns 0, which the
// default sets class as a delimiter, so the kind is then a symbol although nothing was consumed;
// ReadToken checks for the end first.
void EStreamWideString::ScanToken(int* kind) {
    const char16_t c = GetChar();
    int tokenKind;
    if (IsSingleToken(c)) {
        tokenKind = kSingleToken;
    } else if (IsDelimiter(c)) {
        tokenKind = kSymbolToken;
        while (position_ < length_) {
            const char16_t next = buffer_[position_];
            // Blanks and control characters are delimiters too, so the range test is what keeps
            // them from joining a symbol. In "+=(" the run stops before "(", which forms its own
            // token.
            if (next < 33 || next > 127 || !IsDelimiter(next) || IsSingleToken(next))
                break;
            ++position_;
        }
    } else {
        tokenKind = kWordToken;
        while (position_ < length_ && !IsDelimiter(buffer_[position_]))
            ++position_;
    }
    if (kind)
        *kind = tokenKind;
}

void EStreamWideString::SkipToken() {
    ScanToken(nullptr);
}

void EStreamWideString::ReadWord(EWideString& out) {
    if (SkipSpace()) {
        out.Assign(u"");
        return;
    }
    const u32 start = position_;
    SkipToSpace();
    out.Assign(GetText() + start, position_ - start);
}

void EStreamWideString::ReadUntil(EWideString& out, char16_t ch, int mode) {
    const u32 start = position_;
    SkipTo(ch, mode);
    // SkipTo is virtual. Should an override move the cursor back, the result is empty instead of
    // an unsigned difference that wraps to a huge length.
    const u32 end = position_ > start ? position_ : start;
    out.Assign(GetText() + start, end - start);
    // Passes the character searched for: reading "key=value" up to "=" returns "key" and leaves
    // the cursor on the "v". If the search ran to the end, there is nothing to pass.
    if (position_ < length_ && buffer_[position_] == ch)
        ++position_;
}

void EStreamWideString::ReadToken(EWideString& out, int* kind) {
    // Set before the blanks are skipped, so that a caller can tell the end of the text from an
    // actual token.
    if (kind)
        *kind = -1;
    if (SkipSpace()) {
        out.Assign(u"");
        return;
    }
    const u32 start = position_;
    ScanToken(kind);
    const u32 end = position_ > start ? position_ : start;
    out.Assign(GetText() + start, end - start);
}

// Blanks stay skipped even when no character matches, so a failed call can still move the cursor.
char16_t EStreamWideString::MatchOneOf(const char16_t* chars) {
    if (SkipSpace() || !chars)
        return 0;
    const char16_t c = buffer_[position_];
    for (const char16_t* p = chars; *p; ++p) {
        if (*p == c) {
            ++position_;
            return c;
        }
    }
    return 0;
}

// ---- numbers ----

int EStreamWideString::GetNumberRadix() {
    const u32 saved = position_;
    int radix = -1;
    SkipSpace();
    if (PeekChar() == u'+' || PeekChar() == u'-') {
        ++position_;
        SkipSpace();
    }
    const char16_t first = PeekChar();
    // The number must start with a digit or a point. Hexadecimal ones that begin with a letter
    // therefore need a leading 0: "0FFh" is a number, "FFh" is not.
    if ((first >= u'0' && first <= u'9') || (first == u'.' && position_ < length_)) {
        // A run of hexadecimal digits with at most one point.
        const u32 runStart = position_;
        bool point = false;
        while (position_ < length_) {
            const char16_t c = buffer_[position_];
            if (DigitValue(c) >= 0) {
                ++position_;
            } else if (c == u'.' && !point) {
                point = true;
                ++position_;
            } else {
                break;
            }
        }
        const char16_t last = buffer_[position_ - 1];
        const char16_t after = PeekChar();
        // The largest digit of the run, its last character left out.
        int largest = 0;
        // The last character is left out because a binary suffix "B" was taken into the run as a
        // digit: "101B" has the largest digit 1, not 11. A point counts as -1 and changes nothing.
        for (u32 k = runStart; k + 1 < position_; ++k) {
            const int d = DigitValue(buffer_[k]);
            if (d > largest)
                largest = d;
        }
        // The letter after the run is tested before the last one in it, so "101Bh" is hexadecimal
        // and "101B" binary. "17o" gives 8, "19T" gives 10 and "0.5" gives 0. "1F" fits no case
        // and stays -1.
        if ((after == u'O' || after == u'o') && largest < 8) {
            radix = 8;
        } else if ((after == u'T' || after == u't') && largest < 10) {
            radix = 10;
        } else if (after == u'H' || after == u'h') {
            radix = 16;
        } else if ((last == u'B' || last == u'b') && largest < 2) {
            radix = 2;
        } else if (((last >= u'0' && last <= u'9') || last == u'.') && largest < 10) {
            radix = 0;
        }
    }
    position_ = saved;
    return radix;
}

i64 EStreamWideString::ReadInteger(int radix) {
    if (radix == 0) {
        radix = GetNumberRadix();
        if (radix == 0)
            radix = 10;
    }
    // A radix of -1 is tested first, so text that is not a number returns 0 with the cursor
    // unmoved.
    if (radix < 0 || SkipSpace())
        return 0;
    bool negative = false;
    if (PeekChar() == u'+' || PeekChar() == u'-') {
        negative = GetChar() == u'-';
        SkipSpace();
    }
    // Accumulated unsigned so that overflow wraps instead of being undefined.
    u64 value = 0;
    while (position_ < length_) {
        const int d = DigitValue(buffer_[position_]);
        if (d < 0 || d >= radix)
            break;
        // For "0FFh" with radix 16 the value goes through 0, 15 and 255; the "h" is no digit and
        // ends the loop.
        value = value * static_cast<u64>(radix) + static_cast<u64>(d);
        ++position_;
    }
    // The suffix is passed whether or not it agrees with the radix, so the cursor ends up behind
    // the whole number.
    if (position_ < length_ && IsRadixSuffix(buffer_[position_]))
        ++position_;
    // Negated while still unsigned, so that the lowest 64-bit value also comes out without signed
    // overflow.
    return static_cast<i64>(negative ? 0 - value : value);
}

// The call is virtual, so a subclass that overrides ReadInteger changes this one as well.
i64 EStreamWideString::ReadLargeInteger(int radix) {
    return ReadInteger(radix);
}

// Follows the steps of ReadInteger but accepts one point and sums in floating point. "10.1B" with
// radix 0 is found to be binary: 2 before the point, then 1 * 0.5, which gives 2.5.
double EStreamWideString::ReadReal(int radix) {
    if (radix == 0) {
        radix = GetNumberRadix();
        if (radix == 0)
            radix = 10;
    }
    if (radix < 0 || SkipSpace())
        return 0.0;
    bool negative = false;
    if (PeekChar() == u'+' || PeekChar() == u'-') {
        negative = GetChar() == u'-';
        SkipSpace();
    }
    double value = 0.0;
    bool fraction = false;
    double scale = 1.0;  // radix^-k for the k-th fraction digit
    while (position_ < length_) {
        const char16_t c = buffer_[position_];
        if (c == u'.') {
            if (fraction)
                break;  // a second point ends the number
            fraction = true;
            ++position_;
            continue;
        }
        const int d = DigitValue(c);
        if (d < 0 || d >= radix)
            break;
        if (!fraction) {
            value = value * radix + d;
        } else {
            // The scale shrinks before it is used, so the first digit after the point counts as
            // 1/radix: in "2.5" the 5 adds 5 * 0.1.
            scale /= radix;
            value += d * scale;
        }
        ++position_;
    }
    if (position_ < length_ && IsRadixSuffix(buffer_[position_]))
        ++position_;
    return negative ? -value : value;
}
