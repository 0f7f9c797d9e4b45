/*
 * Turns the raw bytes of an archive entry's name into UTF-16 and decides whether the result can
 * stand as one path component. Both decoders refuse input that is too long before converting it,
 * and both end in Finish, which applies the safe-name check and empties the output on refusal. The
 * portable check builds on the safe one, but the decoders do not apply it: a caller about to
 * create Windows files has to ask for it separately.
 */
#include "codec/archive/archive_entry_name.h"

#include "base/platform/platform.h"

namespace TAVIK {

bool IsSafeArchiveEntryName(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxArchiveEntryNameUnits)
        return false;
    if (name == u"." || name == u"..")
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i];
        if (unit < 0x20 || unit == 0x7F || unit == u'/' || unit == u'\\' || unit == u':')
            return false;
        // A high surrogate needs a low one right after it. The end test comes first, so name[i +
        // 1] is not read past the view. D83D DE00 passes and counts as two units towards the
        // limit; D83D as the last unit is refused.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF)
                return false;
            ++i;  // a well-formed pair
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // Pairs skip their second unit above, so a low surrogate met here has no partner.
            return false;
        }
    }
    return true;
}

bool IsPortableArchiveEntryName(std::u16string_view name) {
    // The safe check must run first: it refuses the empty name, on which back() would be
    // undefined.
    if (!IsSafeArchiveEntryName(name) || name.back() == u'.' || name.back() == u' ')
        return false;
    for (char16_t c : name) {
        if (c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*')
            return false;
    }
    // The device names apply to the part before the first dot, blanks cut.
    std::u16string stem(name.substr(0, name.find(u'.')));
    // "CON .txt" gives the stem "CON ", cut here to "CON" and refused below. ".txt" gives an empty
    // stem, which matches no device.
    while (!stem.empty() && stem.back() == u' ')
        stem.pop_back();
    for (char16_t& c : stem) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    }
    for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
        if (stem == device)
            return false;
    }
    // Only stems of exactly four units count: "com1.log" is refused, while "COM" and "COM10" pass.
    if (stem.size() == 4 && (stem.compare(0, 3, u"COM") == 0 || stem.compare(0, 3, u"LPT") == 0)) {
        // COM0-9 and LPT0-9, and the superscript digits Windows also maps.
        const char16_t digit = stem[3];
        if ((digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
            digit == u'\u00B3')
            return false;
    }
    return true;
}

namespace {

// Appends the code point that starts at bytes[i], advancing i; false for any
// ill-formed sequence.
[[nodiscard]] bool DecodeOne(std::string_view bytes, std::size_t& i, std::u16string& out) {
    // Plain char may be signed; without the cast a lead of 0xC3 could turn negative and pass as
    // ASCII.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        out.push_back(lead);
        ++i;
        return true;
    }
    std::size_t extra;
    char32_t value, minimum;
    // The lead's top bits give the number of continuation bytes, the mask keeps its payload, and
    // minimum is the smallest value that needs this length. C0 80 decodes to 0, below 0x80, so it
    // is refused as overlong.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return false;  // a continuation byte or 0xF8..0xFF as lead
    }
    // The caller keeps i below bytes.size(), so the subtraction cannot wrap.
    if (bytes.size() - i - 1 < extra)
        return false;  // cut short
    for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return false;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    if (value >= 0x10000) {
        // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
        value -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(value));
    }
    i += extra + 1;
    return true;
}

// Last step of both decoders; an empty result is refused here as well.
[[nodiscard]] bool Finish(std::u16string& out) {
    if (IsSafeArchiveEntryName(out))
        return true;
    out.clear();
    return false;
}

}  // namespace

bool DecodeArchiveEntryNameUTF8(std::string_view bytes, std::u16string& out) {
    out.clear();
    // Four bytes give at most two units: anything longer cannot pass.
    if (bytes.size() > 4 * kMaxArchiveEntryNameUnits)
        return false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (!DecodeOne(bytes, i, out)) {
            out.clear();
            return false;
        }
    }
    return Finish(out);
}

bool DecodeArchiveEntryNameAnsi(std::string_view bytes, std::u16string& out) {
    if (nbx::platform::AnsiCodePage() == 65001)
        return DecodeArchiveEntryNameUTF8(bytes, out);
    out.clear();
    // Every ANSI code page gives at most one unit per byte.
    if (bytes.empty() || bytes.size() > 2 * kMaxArchiveEntryNameUnits)
        return false;
    // Sized for the worst case, then cut to the count the conversion returns; a count of 0 leaves
    // an empty name, which Finish refuses.
    out.resize(bytes.size());
    const std::size_t units = nbx::platform::AnsiToWide(
        bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()), out.data(), out.size());
    out.resize(units);
    return Finish(out);
}

}  // namespace TAVIK
