// Buffer management, assignment, appending and parts of both string widths.
#include <functional>

#include "base/heap/heap.h"
#include "base/string/string.h"
#include "base/system/memory.h"

namespace {

// The block has one more character than the capacity, for the terminator: 10 wide characters take
// 22 bytes. The size is worked out in size_t, so adding one cannot wrap at 32 bits. Callers test
// the result for null.
template <class T>
[[nodiscard]] T* AllocateChars(u32 capacity) {
    return static_cast<T*>(
        nbxHeapAllocate(nullptr, (static_cast<std::size_t>(capacity) + 1) * sizeof(T), 0));
}

// The count is in characters, not bytes. A move is used, not a plain copy, because AssignText
// passes ranges that overlap.
template <class T>
void CopyChars(T* destination, const T* source, std::size_t count) {
    nbxMoveMemory(destination, source, count * sizeof(T));
}

}  // namespace

// ---- helpers ----

template <class T, class S>
std::size_t EGenString<T, S>::MeasureText(const T* text) {
    if (!text)
        return 0;
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// Adds half the length as spare room, so that repeated appends seldom reallocate: 10 gives 16.
// Zero is returned only for a length that is too large, since even length 0 gives 1.
template <class T, class S>
u32 EGenString<T, S>::GrownCapacity(std::size_t length) {
    if (length > kMaxCapacity)
        return 0;
    // Computed wide so that huge lengths cap at the largest capacity instead
    // of wrapping to a small buffer.
    const std::size_t grown = length + length / 2 + 1;
    return grown > kMaxCapacity ? kMaxCapacity : static_cast<u32>(grown);
}

template <class T, class S>
const T* EGenString<T, S>::GetText() const {
    // A string without a buffer answers with this shared terminator, so callers get a readable
    // text and never null. It is not owned by any string.
    static const T empty[1] = {};
    return buffer_ ? buffer_ : empty;
}

// ---- construction ----

template <class T, class S>
EGenString<T, S>::EGenString(const T* text, i32 length) {
    if (!text)
        return;
    // A negative length means the text is measured up to its terminator. An empty text returns
    // below without allocating.
    const std::size_t n = length < 0 ? MeasureText(text) : static_cast<std::size_t>(length);
    if (n == 0)
        return;
    if (n > kMaxCapacity)
        return;
    AssignText(text, static_cast<u32>(n));
}

template <class T, class S>
EGenString<T, S>::EGenString(const T* text) {
    if (!text)
        return;
    const std::size_t n = MeasureText(text);
    if (n > kMaxCapacity)
        return;
    AssignText(text, static_cast<u32>(n));
}

// Joins both parts with a single allocation: 3 and 4 characters make 7, in a block of capacity 11.
// A null text counts as empty, and an over-long total copies nothing.
template <class T, class S>
EGenString<T, S>::EGenString(const T* text, const S& string) {
    const std::size_t n = MeasureText(text);
    const std::size_t total = n + string.length_;
    if (total > kMaxCapacity)
        return;
    const u32 capacity = GrownCapacity(total);
    AllocBuffer(capacity);
    if (!buffer_)
        return;
    if (n)
        CopyChars(buffer_, text, n);
    if (string.length_)
        CopyChars(buffer_ + n, string.buffer_, string.length_);
    length_ = static_cast<u32>(total);
    buffer_[length_] = 0;
}

template <class T, class S>
EGenString<T, S>::EGenString(const EGenString& other) : NBXObject() {
    // The copy owns its block even if the other string only borrows its text. An empty string
    // still gets a block, because AllocBuffer raises 0 to 1.
    AllocBuffer(other.length_);
    if (!buffer_)
        return;
    if (other.length_)
        CopyChars(buffer_, other.buffer_, other.length_);
    length_ = other.length_;
    buffer_[length_] = 0;
}

template <class T, class S>
EGenString<T, S>::EGenString(EGenString&& other) noexcept
    : NBXObject(), buffer_(other.buffer_), length_(other.length_), capacity_(other.capacity_) {
    // The source must forget the block, or both destructors would free it. A borrowed text stays
    // borrowed, as its capacity of 0 moves along.
    other.buffer_ = nullptr;
    other.length_ = 0;
    other.capacity_ = 0;
}

template <class T, class S>
EGenString<T, S>& EGenString<T, S>::operator=(EGenString&& other) noexcept {
    // Without this test a move onto itself would free the block and then lose it.
    if (this == &other)
        return *this;
    FreeBuffer();
    buffer_ = other.buffer_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.buffer_ = nullptr;
    other.length_ = 0;
    other.capacity_ = 0;
    return *this;
}

template <class T, class S>
EGenString<T, S>::~EGenString() {
    FreeBuffer();
}

// ---- buffer management ----

template <class T, class S>
void EGenString<T, S>::AllocBuffer(u32 n) {
    // A capacity of 0 beside a buffer marks borrowed text, so an owned block must have at least 1.
    // On return the string owns a block of capacity n, or has no buffer and zero counts; only a
    // too large n leaves it as it was.
    if (n == 0)
        n = 1;
    if (n > kMaxCapacity)
        return;  // (n + 1) characters would not count in 32 bits
    T* block;
    if (!buffer_) {
        block = AllocateChars<T>(n);
        if (block)
            block[0] = 0;
        length_ = 0;
    } else if (capacity_ != 0) {
        block = static_cast<T*>(
            nbxHeapReallocate(nullptr, buffer_, (static_cast<std::size_t>(n) + 1) * sizeof(T), 0));
        // A failed reallocation leaves the old block intact; the string drops
        // it so that it does not leak.
        if (!block)
            nbxHeapFree(nullptr, buffer_, 0);
    } else {
        // Borrowed: copy into a block of our own before any change of size.
        block = AllocateChars<T>(n);
        if (block) {
            // The borrowed text may be longer than the new block: 8 characters with n = 5 keep 5,
            // and length_ is cut to match at the end.
            const u32 keep = length_ < n ? length_ : n;
            CopyChars(block, buffer_, keep);
            block[keep] = 0;
        }
    }
    buffer_ = block;
    if (!block) {
        length_ = 0;
        capacity_ = 0;
        return;
    }
    capacity_ = n;
    // A buffer smaller than the text cuts the text, so that the terminator
    // always stays inside the block.
    if (length_ > n) {
        length_ = n;
        buffer_[n] = 0;
    }
}

// Gives back owned blocks only; borrowed text is just forgotten. The counts are cleared with the
// pointer, so calling it twice does no harm.
template <class T, class S>
void EGenString<T, S>::FreeBuffer() {
    if (buffer_ && capacity_ != 0)
        nbxHeapFree(nullptr, buffer_, 0);
    buffer_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

// Points at the caller's text without copying. FreeBuffer has left capacity_ at 0, which marks the
// text as borrowed, so it must stay valid until the string is changed or destroyed. It must not
// lie in this string's own block, which is freed first.
template <class T, class S>
void EGenString<T, S>::Borrow(const T* text, u32 length) {
    FreeBuffer();
    if (!text)
        return;
    buffer_ = const_cast<T*>(text);
    length_ = length;
}

template <class T, class S>
bool EGenString<T, S>::GrowFor(std::size_t newLength) {
    if (newLength > kMaxCapacity)
        return false;
    // A borrowed text has capacity 0 and never passes this test, so growing it always makes an
    // owned copy. A block that would be filled exactly grows too: length 16 in capacity 16 goes to
    // 25.
    if (buffer_ && newLength < capacity_)
        return true;
    AllocBuffer(GrownCapacity(newLength));
    return buffer_ != nullptr;
}

// ---- assignment ----

template <class T, class S>
void EGenString<T, S>::AssignText(const T* text, u32 length) {
    // The new capacity depends on the new length alone, so the block may shrink: 4 characters
    // assigned to a block of 100 leave a capacity of 7.
    const u32 capacity = GrownCapacity(length);
    if (capacity == 0)
        return;
    // A text inside our own block is moved to its start first: the block may
    // move or shrink below.
    const bool inside = buffer_ && capacity_ != 0 && length != 0 &&
                        !std::less<const T*>()(text, buffer_) &&
                        std::less<const T*>()(text, buffer_ + capacity_ + 1);
    // std::less orders even pointers into unrelated blocks. With "abcdef" and a text of 3 starting
    // at 'c', "cde" moves to the front here; after AllocBuffer the old pointer may dangle and is
    // not read again.
    if (inside) {
        CopyChars(buffer_, text, length);
        length_ = length;
    }
    AllocBuffer(capacity);
    if (!buffer_)
        return;
    if (!inside && length)
        CopyChars(buffer_, text, length);
    length_ = length;
    buffer_[length] = 0;
}

template <class T, class S>
S& EGenString<T, S>::Assign(const T* text) {
    S& self = static_cast<S&>(*this);
    // Null empties a string that has a buffer, and leaves one without a buffer unallocated.
    if (!text) {
        if (!buffer_)
            return self;
        AssignText(text, 0);
        return self;
    }
    if (text == buffer_)
        return self;
    const std::size_t n = MeasureText(text);
    if (n > kMaxCapacity)
        return self;
    AssignText(text, static_cast<u32>(n));
    return self;
}

template <class T, class S>
S& EGenString<T, S>::Assign(const T* text, u32 length) {
    S& self = static_cast<S&>(*this);
    if (!text)
        length = 0;
    if (length == 0 && !buffer_)
        return self;
    // Only the same start and the same length mean no change. A shorter length at the same start
    // goes on to AssignText and cuts the text.
    if (text == buffer_ && length == length_)
        return self;
    AssignText(text, length);
    return self;
}

template <class T, class S>
S& EGenString<T, S>::Assign(const EGenString& string) {
    S& self = static_cast<S&>(*this);
    if (this == &string)
        return self;
    const u32 n = string.length_;
    // Emptying keeps an owned block for later use. Borrowed text may not be written, so it goes on
    // to AllocBuffer for a copy.
    if (n == 0 && buffer_ && capacity_ != 0) {
        buffer_[0] = 0;
        length_ = 0;
        return self;
    }
    AllocBuffer(n < kMaxCapacity ? n + 1 : kMaxCapacity);
    if (!buffer_)
        return self;
    if (n)
        CopyChars(buffer_, string.buffer_, n);
    length_ = n;
    buffer_[n] = 0;
    return self;
}

// ---- appending ----

template <class T, class S>
S& EGenString<T, S>::Append(T character) {
    S& self = static_cast<S&>(*this);
    // Room is checked for the new length, so both the character and the terminator fit. If growing
    // fails, the character is dropped.
    if (!GrowFor(static_cast<std::size_t>(length_) + 1))
        return self;
    buffer_[length_++] = character;
    buffer_[length_] = 0;
    return self;
}

template <class T, class S>
S& EGenString<T, S>::Append(const T* text) {
    // Null measures as 0 and still reaches GrowFor, so appending nothing can allocate a block or
    // turn borrowed text into an owned copy.
    const std::size_t n = MeasureText(text);
    if (n > kMaxCapacity)
        return static_cast<S&>(*this);
    return Append(text, static_cast<u32>(n));
}

template <class T, class S>
S& EGenString<T, S>::Append(const T* text, u32 length) {
    S& self = static_cast<S&>(*this);
    if (!text)
        length = 0;
    // Appending a part of ourselves: remember where it lies, the block may move.
    const bool inside = buffer_ && length != 0 && !std::less<const T*>()(text, buffer_) &&
                        std::less<const T*>()(text, buffer_ + length_ + 1);
    const std::size_t offset = inside ? static_cast<std::size_t>(text - buffer_) : 0;
    if (!GrowFor(static_cast<std::size_t>(length_) + length))
        return self;
    // Growing may have moved the block, so the pointer is rebuilt from the offset. Appending "abc"
    // from its own offset 1 gives "abcbc".
    if (inside)
        text = buffer_ + offset;
    if (length)
        CopyChars(buffer_ + length_, text, length);
    length_ += length;
    buffer_[length_] = 0;
    return self;
}

template <class T, class S>
S& EGenString<T, S>::Append(const EGenString& string) {
    return Append(string.buffer_, string.length_);
}

template <class T, class S>
S EGenString<T, S>::Concatenate(const T* text) const {
    // Works on a copy, so neither operand changes. The cast relies on this object being the base
    // part of an S.
    S result(static_cast<const S&>(*this));
    result.Append(text);
    return result;
}

template <class T, class S>
S EGenString<T, S>::Concatenate(const EGenString& string) const {
    S result(static_cast<const S&>(*this));
    result.Append(string);
    return result;
}

// ---- length and parts ----

template <class T, class S>
void EGenString<T, S>::SetLength(i32 n) {
    // A borrowed text is never written: take a copy of our own first.
    if (IsBorrowed())
        AllocBuffer(length_);
    if (!buffer_)
        return;
    if (n >= 0) {
        // A length above the capacity is ignored. Borrowed text was just copied with no spare
        // room, so unless it is empty it can only be cut.
        if (static_cast<u32>(n) > capacity_)
            return;
        buffer_[n] = 0;
        length_ = static_cast<u32>(n);
        return;
    }
    // A negative n recounts the text after a caller has written into the buffer, stopping at the
    // first terminator or at the capacity.
    u32 i = 0;
    while (i < capacity_ && buffer_[i])
        ++i;
    buffer_[i] = 0;  // the block holds capacity + 1 characters
    length_ = i;
}

template <class T, class S>
S EGenString<T, S>::Middle(u32 start, i32 count) const {
    if (start >= length_)
        return S();
    // start is below length_ here, so this cannot wrap. From "abcdef", start 2 leaves 4, and a
    // count of 10 or a negative one gives "cdef".
    const u32 available = length_ - start;
    const u32 n =
        (count < 0 || static_cast<u32>(count) > available) ? available : static_cast<u32>(count);
    S result;
    result.Assign(buffer_ + start, n);
    return result;
}

template <class T, class S>
S EGenString<T, S>::Left(u32 n) const {
    if (n > length_)
        n = length_;
    S result;
    result.Assign(buffer_, n);
    return result;
}

// The template bodies are in this file, so other files can link only to these two widths.
template class EGenString<char, EString>;
template class EGenString<char16_t, EWideString>;
