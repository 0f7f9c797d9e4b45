// Growable arrays of pointers: the untyped EPtrArray, its typed layer
// EPtrObjArray<T>, the owning EObjArray<T>, and ETagSortArray<Tag, T>, an
// owning array of tagged elements kept sorted by tag.
//
// The typed and owning templates have no class record of their own: every
// one of them answers as "EPtrArray".
#pragma once

#include <new>

#include "base/object/object.h"
#include "base/string/string.h"
#include "base/types.h"

class EPtrArray : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    EPtrArray() = default;
    // step: the multiple to which the capacity is rounded when it grows; 0
    // rounds to half the current count.
    explicit EPtrArray(u32 growStep) : growStep_(growStep) {}
    EPtrArray(const EPtrArray&) = delete;
    EPtrArray& operator=(const EPtrArray&) = delete;
    // Frees the buffer; the elements are not deleted.
    ~EPtrArray() override;

    // The capacity becomes exactly n (the count is cut to it). False when the
    // heap has no memory; the array is then unchanged.
    [[nodiscard]] virtual bool AllocBuffer(u32 n);
    // Frees the buffer (capacity 0); the count is left to the caller.
    virtual void FreeBuffer();

    // Grows to the next multiple of the grow step above count when needed;
    // new slots are null. A smaller count only shortens the array. False
    // when the buffer cannot grow (the array is then unchanged).
    [[nodiscard]] bool SetSize(u32 count);
    // Stores at the end; the index, or -1 when the array cannot grow.
    [[nodiscard]] i32 Add(void* pointer);
    // Removes count pointers from index (-1 or past the end: up to the end);
    // an index not below the count does nothing. Nothing is deleted.
    void RemoveBetween(u32 index, i32 count = -1);
    // Inserts count pointers of source from sourceIndex (-1: the rest) at
    // index (an index past the end appends). False when the array cannot grow.
    [[nodiscard]] bool InsertFrom(u32 index, const EPtrArray& source, u32 sourceIndex = 0,
                                  i32 count = -1);
    // Inserts the whole source at index and empties the source (which keeps
    // its pointers when they could not be taken over).
    void MoveFrom(u32 index, EPtrArray& source);

    u32 GetCount() const { return count_; }
    u32 GetCapacity() const { return capacity_; }
    u32 GetGrowStep() const { return growStep_; }
    void SetGrowStep(u32 step) { growStep_ = step; }
    // The pointer at index, or null past the end.
    void* GetAt(u32 index) const { return index < count_ ? data_[index] : nullptr; }
    // Replaces the pointer at index (ignored past the end; nothing deleted).
    void SetAt(u32 index, void* pointer) {
        if (index < count_)
            data_[index] = pointer;
    }
    // Index of the first slot holding pointer, or -1.
    i32 IndexOf(const void* pointer) const;

protected:
    void** data_ = nullptr;
    u32 count_ = 0;
    u32 capacity_ = 0;
    u32 growStep_ = 0;
};

// Typed access; does not own its elements.
template <class T>
class EPtrObjArray : public EPtrArray {
public:
    using EPtrArray::EPtrArray;

    T* GetAt(u32 index) const { return static_cast<T*>(EPtrArray::GetAt(index)); }
    T* operator[](u32 index) const { return GetAt(index); }
    void SetAt(u32 index, T* pointer) { EPtrArray::SetAt(index, pointer); }
    [[nodiscard]] i32 Add(T* pointer) { return EPtrArray::Add(pointer); }
    i32 IndexOf(const T* pointer) const { return EPtrArray::IndexOf(pointer); }
};

// Owns its elements: RemoveAll and the destructor delete them.
template <class T>
class EObjArray : public EPtrObjArray<T> {
public:
    using EPtrObjArray<T>::EPtrObjArray;
    ~EObjArray() override { RemoveAll(); }

    // Deletes the elements from the last to the first, then empties the
    // array. Each element leaves the array before it is deleted, so an
    // element whose destructor removes or looks up others of the same array
    // never meets itself or an element already deleted.
    void RemoveAll() {
        while (this->count_ > 0) {
            T* element = static_cast<T*>(this->data_[--this->count_]);
            delete element;  // null elements are skipped by delete itself
        }
        this->FreeBuffer();
    }
    // The same for arrays of plain records (no virtual destructor).
    void RemoveAllRecords() { RemoveAll(); }
    // Removes the element at index and deletes it.
    void DeleteAt(u32 index) {
        if (index >= this->count_)
            return;
        T* element = static_cast<T*>(this->data_[index]);
        this->RemoveBetween(index, 1);
        delete element;
    }
};

// An element of a tag-sorted array: the tag itself, followed by the owned
// object. Elements come from the general-purpose allocator of the process,
// not from the library heap.
template <class Tag, class T>
class ETaggedElement : public Tag {
public:
    template <class Key>
    ETaggedElement(const Key& tag, T* owned) : Tag(tag), object(owned) {}
    ETaggedElement(const ETaggedElement&) = delete;
    ETaggedElement& operator=(const ETaggedElement&) = delete;
    ~ETaggedElement() { delete object; }

    static void* operator new(std::size_t size) noexcept {
        return ::operator new(size, std::nothrow);
    }
    static void operator delete(void* block) noexcept { ::operator delete(block); }

    T* object;
};

// An owning array of tagged elements in ascending tag order, one element per
// tag. Tags are ordered by the tag type's Compare (negative, 0 or positive
// for the element's tag against the key); any key that Compare accepts and
// that the tag can be built from (a text for string tags) can search.
template <class Tag, class T>
class ETagSortArray : public EObjArray<ETaggedElement<Tag, T>> {
public:
    using Element = ETaggedElement<Tag, T>;
    using EObjArray<Element>::EObjArray;

    // Stores object under tag and takes ownership of it: an element with an
    // equal tag has its old object deleted and replaced, else a new element
    // is inserted in order. The element's index, or -1 when no element could
    // be made (the object is then deleted).
    template <class Key>
    [[nodiscard]] i32 SetAt(const Key& tag, T* object) {
        i64 low = 0;
        i64 high = static_cast<i64>(this->count_) - 1;
        while (low <= high) {
            const i64 mid = (low + high) / 2;
            Element* element = GetElement(static_cast<u32>(mid));
            const int c = element->Compare(tag);
            if (c == 0) {
                if (element->object != object) {
                    delete element->object;
                    element->object = object;
                }
                return static_cast<i32>(mid);
            }
            if (c > 0) {
                high = mid - 1;
            } else {
                low = mid + 1;
            }
        }
        if (this->count_ >= 0x7FFFFFFFu) {
            delete object;
            return -1;
        }
        Element* element = new Element(tag, object);
        if (!element) {
            delete object;
            return -1;
        }
        const u32 at = static_cast<u32>(low);
        const u32 oldCount = this->count_;
        if (!this->SetSize(oldCount + 1)) {
            delete element;
            return -1;
        }
        for (u32 i = oldCount; i > at; --i)
            this->data_[i] = this->data_[i - 1];
        this->data_[at] = element;
        return static_cast<i32>(at);
    }

    // The object stored under tag, or null.
    template <class Key>
    T* GetAt(const Key& tag) const {
        const i32 index = Find(tag);
        return index < 0 ? nullptr : GetElement(static_cast<u32>(index))->object;
    }

    // Index of the element with tag, or -1.
    template <class Key>
    i32 Find(const Key& tag) const {
        i64 low = 0;
        i64 high = static_cast<i64>(this->count_) - 1;
        while (low <= high) {
            const i64 mid = (low + high) / 2;
            const int c = GetElement(static_cast<u32>(mid))->Compare(tag);
            if (c == 0)
                return static_cast<i32>(mid);
            if (c > 0) {
                high = mid - 1;
            } else {
                low = mid + 1;
            }
        }
        return -1;
    }

    // The element at a position in tag order, or null past the end.
    Element* GetElement(u32 index) const { return EPtrObjArray<Element>::GetAt(index); }
};

// Tag-sorted array keyed by wide strings (case-sensitive order).
template <class T>
class EWStrTagArray : public ETagSortArray<EWideString, T> {
public:
    using ETagSortArray<EWideString, T>::ETagSortArray;
};
