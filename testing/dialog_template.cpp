/*
 * Decodes a dialog template front to back through a bounds-checked cursor. ParseDialogTemplate
 * first tells the two forms apart, then reads the header, the optional font and the controls in
 * the order they are stored, since each variable-length field decides where the next begins.
 * Failed reads yield zeros and are reported once, by the final result, so on false the output may
 * be partly filled.
 */
#include "testing/dialog_template.h"

namespace nbx_test {

namespace {

// A cursor over bytes it does not own, which must outlive it. A read past the end leaves the
// position alone and clears ok_, which nothing sets again, so callers may check once after many
// reads.
class Reader {
public:
    Reader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    bool ok() const { return ok_; }
    std::uint16_t U16() {
        if (at_ + 2 > size_) {
            ok_ = false;
            return 0;
        }
        const std::uint16_t value =
            static_cast<std::uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return value;
    }
    std::uint32_t U32() {
        // The low half is read in its own statement because the operands of | have no fixed order
        // of evaluation.
        const std::uint32_t low = U16();
        return low | (static_cast<std::uint32_t>(U16()) << 16);
    }
    std::uint8_t U8() {
        if (at_ + 1 > size_) {
            ok_ = false;
            return 0;
        }
        return bytes_[at_++];
    }
    int I16() { return static_cast<std::int16_t>(U16()); }
    std::u16string Text() {
        std::u16string text;
        // A failed read returns 0 and so ends the text as a terminator would.
        while (ok_) {
            const char16_t c = U16();
            if (c == 0)
                break;
            text.push_back(c);
        }
        return text;
    }
    // A name or an ordinal (0xFFFF followed by the number); none is 0.
    void NameOrOrdinal(std::u16string& name, std::uint16_t& ordinal) {
        const std::uint16_t first = U16();
        if (first == 0)
            return;
        if (first == 0xFFFF) {
            ordinal = U16();
            return;
        }
        // The word already read is the name's first character, so it is kept before the rest is
        // read.
        name.push_back(first);
        name += Text();
    }
    // Rounds up from the start of the bytes, 5 to 8 while 8 stays. This may pass the end; the next
    // read then fails.
    void Align4() { at_ = (at_ + 3) & ~std::size_t{3}; }
    void Skip(std::size_t n) {
        if (at_ + n > size_)
            ok_ = false;
        else
            at_ += n;
    }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

constexpr std::uint32_t kSetFont = 0x40;

}  // namespace

bool ParseDialogTemplate(const std::uint8_t* bytes, std::size_t size, DialogTemplate& out) {
    Reader in(bytes, size);
    out = DialogTemplate{};
    // The extended form starts with the words 1 and 0xFFFF; the size test keeps the four byte
    // reads in bounds.
    out.extended =
        size >= 4 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0xFF && bytes[3] == 0xFF;
    int count = 0;
    if (out.extended) {
        in.Skip(4);
        in.U32();  // help id
        out.exStyle = in.U32();
        out.style = in.U32();
    } else {
        out.style = in.U32();
        out.exStyle = in.U32();
    }
    count = in.U16();
    out.x = in.I16();
    out.y = in.I16();
    out.cx = in.I16();
    out.cy = in.I16();
    std::u16string ignored;
    std::uint16_t ordinal = 0;
    in.NameOrOrdinal(ignored, ordinal);  // menu
    in.NameOrOrdinal(ignored, ordinal);  // class
    out.caption = in.Text();
    // The font fields are present only under this style bit; reading them without it would consume
    // the first control's bytes.
    if (out.style & kSetFont) {
        out.pointSize = in.U16();
        if (out.extended) {
            out.weight = in.U16();
            out.italic = in.U8();
            out.characterSet = in.U8();
        }
        out.face = in.Text();
    }
    // Checking ok() stops a large count from adding empty items once the bytes run out; the item
    // being read at that moment is still added.
    for (int i = 0; i < count && in.ok(); ++i) {
        in.Align4();
        DialogItem item;
        if (out.extended) {
            in.U32();  // help id
            item.exStyle = in.U32();
            item.style = in.U32();
        } else {
            item.style = in.U32();
            item.exStyle = in.U32();
        }
        item.x = in.I16();
        item.y = in.I16();
        item.cx = in.I16();
        item.cy = in.I16();
        // The id is 32 bits wide in the extended form and 16 in the standard one, where sign
        // extension turns 0xFFFF into -1.
        item.id = out.extended ? static_cast<std::int32_t>(in.U32())
                               : static_cast<std::int16_t>(in.U16());
        in.NameOrOrdinal(item.className, item.classOrdinal);
        in.NameOrOrdinal(item.text, item.textOrdinal);
        in.Skip(in.U16());  // creation data
        out.items.push_back(item);
    }
    return in.ok();
}

}  // namespace nbx_test
