// The runtime layer's growable arrays. Every buffer of the family comes from
// the allocator words of allocator_hooks.h and grows by one rule: to
// (capacity + capacity / 2 + 7) rounded down to a multiple of 8, or to
// (wanted + 7) rounded down to a multiple of 8 when that is still too small.
//
//   SArray<T>        plain values, copied bytewise; new elements are zeroed
//   SPointerArray<T> pointers the array does not own
//   SObjectArray<T>  pointers to objects the array owns and deletes
//   SRecordArray<T>  owning array of plain records (no destructor to run)
//   STagSortArray<T> owned values kept sorted by an SString tag (array_tagged.h)
//
// Sizes are limited to kMaxArrayLength elements so that every index fits in
// an int; an operation that would go beyond it, or whose allocation fails,
// reports failure and leaves the array as it was.
//
// An array without a buffer may borrow one from an SBufferArena
// (BorrowBuffer): it is given back instead of freed, and the elements move
// into a buffer from the allocator words when the array must grow.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/memory/buffer_arena.h"

namespace SSystem {

inline constexpr u32 kMaxArrayLength = 0x7FFFFFF8u;

namespace array_detail {

// Resizes `data` to hold `count` elements of `elementSize` bytes: allocated
// with nbx_stub_malloc when there is no buffer, else resized with
// nbx_stub_relloc. False (buffer untouched) on overflow or a failed hook.
[[nodiscard]] bool ResizeBuffer(void*& data, std::size_t elementSize, u32 count);
void FreeBuffer(void*& data);
// A buffer of `bytes` lent by the arena, or null (see SBufferArena::Lend).
[[nodiscard]] void* BorrowBuffer(SBufferArena& arena, std::size_t bytes);
// Gives back a borrowed buffer.
void ReturnBuffer(void* data);
// The capacity the growth rule gives for `wanted` elements, or 0 when
// `wanted` is above kMaxArrayLength.
u32 GrownCapacity(u32 capacity, u32 wanted);

}  // namespace array_detail

template <class T>
class SArray {
    static_assert(std::is_trivially_copyable_v<T>, "SArray elements are copied bytewise");

public:
    SArray() = default;
    // A copy has the source's capacity (no buffer for an empty source).
    SArray(const SArray& source) {
        if (source.length_ && Reserve(source.Capacity())) {
            CopyElements(data_, source.data_, source.length_);
            length_ = source.length_;
        }
    }
    SArray(SArray&& source) noexcept
        : data_(source.data_), length_(source.length_), capacity_(source.capacity_) {
        source.data_ = nullptr;
        source.length_ = source.capacity_ = 0;
    }
    SArray& operator=(const SArray& source) {
        // An assignment operator has no result to report; a failed copy
        // leaves the array empty, which its length shows.
        NBX_IGNORE_STATUS(Assign(source), "the length shows a failed copy");
        return *this;
    }
    SArray& operator=(SArray&& source) noexcept {
        if (this != &source) {
            RemoveAll();
            data_ = source.data_;
            length_ = source.length_;
            capacity_ = source.capacity_;
            source.data_ = nullptr;
            source.length_ = source.capacity_ = 0;
        }
        return *this;
    }
    ~SArray() { RemoveAll(); }

    T* GetData() { return data_; }
    const T* GetData() const { return data_; }
    u32 GetLength() const { return length_; }
    u32 GetCapacity() const { return Capacity(); }
    // True when the buffer is lent by an arena.
    bool IsBorrowed() const { return (capacity_ & kBorrowed) != 0; }
    bool IsEmpty() const { return length_ == 0; }
    // Unchecked, as for a plain array.
    T& operator[](u32 index) { return data_[index]; }
    const T& operator[](u32 index) const { return data_[index]; }

    // Frees the buffer (or gives it back); length and capacity 0.
    void RemoveAll() {
        void* block = data_;
        if (IsBorrowed()) {
            array_detail::ReturnBuffer(block);
        } else {
            array_detail::FreeBuffer(block);
        }
        data_ = nullptr;
        length_ = capacity_ = 0;
    }
    // RemoveAll, a lent buffer counted into a batch of returns instead of
    // given back at once.
    void RemoveAll(SBufferReturns& returns) {
        if (!IsBorrowed()) {
            RemoveAll();
            return;
        }
        returns.Add(data_);
        data_ = nullptr;
        length_ = capacity_ = 0;
    }

    // An array without a buffer takes one of n elements from the arena
    // (length 0, the elements not set). False, and nothing changed, when
    // the array has a buffer or the arena lends none that large.
    [[nodiscard]] bool BorrowBuffer(SBufferArena& arena, u32 n) {
        if (data_ || n == 0 || n > kMaxArrayLength)
            return false;
        void* block = array_detail::BorrowBuffer(arena, std::size_t{n} * sizeof(T));
        if (!block)
            return false;
        data_ = static_cast<T*>(block);
        length_ = 0;
        capacity_ = n | kBorrowed;
        return true;
    }

    // Grows by the growth rule when n exceeds the capacity and zero-fills the
    // elements gained; shrinking only lowers the length.
    [[nodiscard]] bool SetLength(u32 n) {
        if (n > Capacity()) {
            const u32 grown = array_detail::GrownCapacity(Capacity(), n);
            if (!grown || !Resize(grown))
                return false;
        }
        if (n > length_)
            std::memset(static_cast<void*>(data_ + length_), 0, (n - length_) * sizeof(T));
        length_ = n;
        return true;
    }

    // SetLength without zero-filling the elements gained, for a caller that
    // writes each of them before anything reads it.
    [[nodiscard]] bool SetLengthUnfilled(u32 n) {
        if (n > Capacity()) {
            const u32 grown = array_detail::GrownCapacity(Capacity(), n);
            if (!grown || !Resize(grown))
                return false;
        }
        length_ = n;
        return true;
    }

    // Capacity at least n, sizing the buffer to exactly n elements when it
    // must grow; the length does not change.
    [[nodiscard]] bool Reserve(u32 n) {
        if (n <= Capacity())
            return true;
        if (n > kMaxArrayLength)
            return false;
        return Resize(n);
    }

    // Index of the new element, or -1 when the array cannot grow.
    [[nodiscard]] int Add(const T& element) {
        const u32 index = length_;
        const T copy = element;  // the element may live in this array's buffer
        if (!SetLength(index + 1))
            return -1;
        data_[index] = copy;
        return static_cast<int>(index);
    }

    // The index is clipped to the length; later elements move up by one.
    [[nodiscard]] bool InsertAt(u32 index, const T& element) {
        const u32 oldLength = length_;
        const T copy = element;
        if (!SetLength(oldLength + 1))
            return false;
        if (index > oldLength)
            index = oldLength;
        MoveElements(data_ + index + 1, data_ + index, oldLength - index);
        data_[index] = copy;
        return true;
    }

    // Appends count elements; index of the first, or -1 when the array
    // cannot grow.
    [[nodiscard]] int AppendPlain(const T* elements, u32 count) {
        const u32 index = length_;
        if (count > kMaxArrayLength - index)
            return -1;
        // The elements may lie in this array's buffer, which may move.
        const bool inside = data_ && elements >= data_ && elements < data_ + Capacity();
        const std::size_t offset = inside ? static_cast<std::size_t>(elements - data_) : 0;
        if (!SetLength(index + count))
            return -1;
        MoveElements(data_ + index, inside ? data_ + offset : elements, count);
        return static_cast<int>(index);
    }

    // AppendPlain for 8-byte elements, under the name its callers use.
    [[nodiscard]] int AppendPlain8(const T* elements, u32 count) requires(sizeof(T) == 8) {
        return AppendPlain(elements, count);
    }

    // Removes count elements from index on (clipped to the end) without
    // destroying them; later elements move down.
    void RemoveAt(u32 index, u32 count = 1) {
        if (index >= length_)
            return;
        if (count > length_ - index)
            count = length_ - index;
        MoveElements(data_ + index, data_ + index + count, length_ - index - count);
        length_ -= count;
    }

    // An empty source frees the buffer; otherwise the buffer grows to the
    // source's capacity when smaller and the source's elements are copied.
    [[nodiscard]] bool Assign(const SArray& source) {
        if (this == &source)
            return true;
        if (source.length_ == 0) {
            RemoveAll();
            return true;
        }
        if (!Reserve(source.Capacity()))
            return false;
        CopyElements(data_, source.data_, source.length_);
        length_ = source.length_;
        return true;
    }

    // Index of the first element equal to `element` (bytewise), or -1.
    int Find(const T& element) const {
        for (u32 i = 0; i < length_; ++i) {
            if (std::memcmp(&data_[i], &element, sizeof(T)) == 0)
                return static_cast<int>(i);
        }
        return -1;
    }

protected:
    static void CopyElements(T* to, const T* from, u32 count) {
        if (count)
            std::memcpy(static_cast<void*>(to), from, count * sizeof(T));
    }
    static void MoveElements(T* to, const T* from, u32 count) {
        if (count)
            std::memmove(static_cast<void*>(to), from, count * sizeof(T));
    }
    // The capacity without the borrowed mark.
    u32 Capacity() const { return capacity_ & ~kBorrowed; }
    [[nodiscard]] bool Resize(u32 count) {
        if (IsBorrowed()) {
            // Into a buffer of its own, keeping what the lent one held (as
            // a reallocation would).
            void* block = nullptr;
            if (!array_detail::ResizeBuffer(block, sizeof(T), count))
                return false;
            const u32 kept = Capacity() < count ? Capacity() : count;
            CopyElements(static_cast<T*>(block), data_, kept);
            array_detail::ReturnBuffer(data_);
            data_ = static_cast<T*>(block);
            capacity_ = count;
            return true;
        }
        void* block = data_;
        if (!array_detail::ResizeBuffer(block, sizeof(T), count))
            return false;
        data_ = static_cast<T*>(block);
        capacity_ = count;
        return true;
    }

    // Marks capacity_ of a buffer lent by an arena; no capacity reaches it.
    static constexpr u32 kBorrowed = 0x80000000u;
    static_assert(kMaxArrayLength < kBorrowed);

    T* data_ = nullptr;
    u32 length_ = 0;
    u32 capacity_ = 0;  // with kBorrowed for a lent buffer
};

// Pointers that the array does not own.
template <class T>
class SPointerArray : public SArray<T*> {
public:
    using SArray<T*>::SArray;
    T* GetAt(u32 index) const { return index < this->length_ ? this->data_[index] : nullptr; }
};

// How an owning array deletes its elements: `delete`, which runs a class's
// virtual deleting destructor, or a record's destructor and the run-time
// library's operator delete. Specialise for elements that need more.
template <class T>
struct SObjectArrayDeleter {
    static void Delete(T* element) { delete element; }
};

// Pointers to objects that the array owns: removing, shrinking and
// destroying delete them (null slots are skipped).
template <class T>
class SObjectArray : public SPointerArray<T> {
    using Base = SPointerArray<T>;

public:
    SObjectArray() = default;
    SObjectArray(const SObjectArray&) = delete;
    SObjectArray& operator=(const SObjectArray&) = delete;
    ~SObjectArray() { RemoveAll(); }

    // Deletes every element and frees the buffer.
    void RemoveAll() {
        RemoveHead(0, this->length_);
        Base::RemoveAll();
    }
    // The same, a lent buffer counted into a batch of returns.
    void RemoveAll(SBufferReturns& returns) {
        RemoveHead(0, this->length_);
        Base::RemoveAll(returns);
    }

    // Deletes the elements from n on when shrinking; growing appends null
    // slots.
    [[nodiscard]] bool SetLength(u32 n) {
        if (n < this->length_) {
            const u32 oldLength = this->length_;
            // Lower the length first so that a destructor that looks at the
            // array never sees a deleted element.
            this->length_ = n;
            for (u32 i = n; i < oldLength; ++i)
                DeleteElement(this->data_[i]);
            return true;
        }
        return Base::SetLength(n);
    }

    // The array owns `element` from here on: when it cannot be stored it is
    // deleted and -1 returned.
    [[nodiscard]] int Add(T* element) {
        const int index = Base::Add(element);
        if (index < 0)
            DeleteElement(element);
        return index;
    }
    [[nodiscard]] bool InsertAt(u32 index, T* element) {
        if (Base::InsertAt(index, element))
            return true;
        DeleteElement(element);
        return false;
    }

    // Deletes count elements from index on (clipped to the end); later
    // elements move down. Nothing when index is at or past the length.
    void RemoveAt(u32 index, u32 count = 1) {
        if (index >= this->length_)
            return;
        if (count > this->length_ - index)
            count = this->length_ - index;
        for (u32 i = 0; i < count; ++i)
            DeleteElement(this->data_[index + i]);
        Base::RemoveAt(index, count);
    }

    // Deletes the first count elements (clipped to the length) and moves
    // the rest down; the buffer is kept. The first argument is not used.
    void RemoveHead(u32 /*ignored*/, u32 count) { RemoveAt(0, count); }

    // The same operation under the name the string lists use.
    void DropHead(u32 ignored, u32 count) { RemoveHead(ignored, count); }

    // Takes the element out of the array without deleting it.
    [[nodiscard]] T* Detach(u32 index) {
        if (index >= this->length_)
            return nullptr;
        T* element = this->data_[index];
        Base::RemoveAt(index, 1);
        return element;
    }

    // Replaces the element at index (deleting the old one); false (and the
    // new element deleted) when index is past the length.
    [[nodiscard]] bool SetAt(u32 index, T* element) {
        if (index >= this->length_) {
            DeleteElement(element);
            return false;
        }
        T* old = this->data_[index];
        this->data_[index] = element;
        DeleteElement(old);
        return true;
    }

    // Deep copy: the length of the source, and a new copy of every non-null
    // source element replacing the element at its index; where the source
    // element is null the destination keeps what it had there.
    [[nodiscard]] bool Assign(const SObjectArray& source) {
        if (this == &source)
            return true;
        if (!SetLength(source.length_))
            return false;
        for (u32 i = 0; i < source.length_; ++i) {
            if (!source.data_[i])
                continue;
            T* copy = NewCopy(*source.data_[i]);
            if (!copy)
                return false;
            NBX_IGNORE_STATUS(SetAt(i, copy), "i is below the length just set");
        }
        return true;
    }

    // Inserts a new copy of each source element (null for a null element)
    // at index + i, the index clipped to the current length.
    [[nodiscard]] bool InsertArray(u32 index, const SObjectArray& source) {
        const u32 count = source.length_;
        for (u32 i = 0; i < count; ++i) {
            const T* element = source.data_[i];
            T* copy = nullptr;
            if (element) {
                copy = NewCopy(*element);
                if (!copy)
                    return false;
            }
            if (!InsertAt(index + i, copy))
                return false;
        }
        return true;
    }

private:
    // Engine objects come from their class's own operator new (null on
    // failure); other records from the run-time library's.
    [[nodiscard]] static T* NewCopy(const T& element) {
        if constexpr (std::is_base_of_v<NBXObject, T>) {
            return new T(element);
        } else {
            return new (std::nothrow) T(element);
        }
    }
    static void DeleteElement(T* element) {
        if (element)
            SObjectArrayDeleter<T>::Delete(element);
    }
};

// Owning array of plain records: deleting one frees it and runs nothing.
template <class T>
class SRecordArray : public SObjectArray<T> {
    static_assert(std::is_trivially_destructible_v<T>, "records have no destructor to run");

public:
    SRecordArray() = default;
};

}  // namespace SSystem
