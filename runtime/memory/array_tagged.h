// STagSortArray<T>: owned values kept in ascending order of an SString tag
// (unit-wise, a prefix before its extensions, the empty tag first) and found
// by binary search.
#pragma once

#include <type_traits>

#include "runtime/memory/array.h"
#include "runtime/string/string.h"

namespace SSystem {

// One element: a tag and an owned value (deleted with the element). The
// tag's buffer may be borrowed from an arena.
template <class T>
struct STaggedElement {
    STaggedElement(const char16_t* tagText, T* value) : tag(tagText), value(value) {}
    STaggedElement(const char16_t* tagText, T* value, SBufferArena* arena) : value(value) {
        NBX_IGNORE_STATUS(tag.AssignLent(arena, tagText), "a tag without memory stays null");
    }
    STaggedElement(const STaggedElement&) = delete;
    STaggedElement& operator=(const STaggedElement&) = delete;
    ~STaggedElement() { SObjectArrayDeleter<T>::Delete(value); }

    SString tag;
    T* value;
};

template <class T>
class STagSortArray : public SObjectArray<STaggedElement<T>> {
    using Element = STaggedElement<T>;
    using Base = SObjectArray<Element>;

public:
    STagSortArray() = default;

    // The index of an element whose tag equals the text (any of several
    // equal ones), else where the text would be inserted. A null text
    // equals the empty tag.
    u32 FindPosition(const char16_t* text) const {
        if (this->length_ == 0)
            return 0;
        i64 lo = 0, hi = i64{this->length_} - 1;
        while (lo <= hi) {
            const i64 mid = (lo + hi) / 2;
            const int order = this->data_[mid]->tag.CompareWide(text ? text : u"");
            if (order == 0)
                return static_cast<u32>(mid);
            if (order < 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        return static_cast<u32>(lo);
    }

    // The value of the element with exactly that tag, or null.
    T* GetAs(const char16_t* text) const {
        const u32 index = FindPosition(text);
        if (index < this->length_ && this->data_[index]->tag.CompareWide(text ? text : u"") == 0)
            return this->data_[index]->value;
        return nullptr;
    }

    // Replaces (deleting) the value of the element with that tag, or inserts
    // a new element in order. The array owns `value` from here on. Index of
    // the element, or -1 when it could not be stored (the value deleted).
    [[nodiscard]] int SetAs(const char16_t* text, T* value) {
        const u32 index = FindPosition(text);
        if (index < this->length_ && this->data_[index]->tag.CompareWide(text ? text : u"") == 0) {
            Element* element = this->data_[index];
            if (element->value != value) {
                SObjectArrayDeleter<T>::Delete(element->value);
                element->value = value;
            }
            return static_cast<int>(index);
        }
        return InsertElement(index, text, value);
    }

    // Takes the element with exactly that tag out of the array and answers
    // its value, which the caller owns from then on; null when there is no
    // such element.
    [[nodiscard]] T* TakeAs(const char16_t* text) {
        const u32 index = FindPosition(text);
        if (index >= this->length_ || this->data_[index]->tag.CompareWide(text ? text : u"") != 0)
            return nullptr;
        Element* element = this->Detach(index);
        T* value = element->value;
        element->value = nullptr;
        delete element;
        return value;
    }

    // Always inserts a new element where FindPosition says, so equal tags
    // may occur more than once.
    [[nodiscard]] int Add(const char16_t* text, T* value) {
        return InsertElement(FindPosition(text), text, value);
    }
    // As Add, the new tag's buffer borrowed from the arena where it lends
    // one.
    [[nodiscard]] int Add(const char16_t* text, T* value, SBufferArena* arena) {
        return InsertElement(FindPosition(text), text, value, arena);
    }

    // Deletes every element and frees the buffer; the lent buffers of the
    // tags and string values, and the array's own, counted into a batch of
    // returns.
    void RemoveAll(SBufferReturns& returns) {
        for (u32 i = 0; i < this->length_; ++i) {
            Element* element = this->data_[i];
            if (!element)
                continue;
            element->tag.RemoveAll(returns);
            if constexpr (std::is_same_v<T, SString>) {
                if (element->value)
                    element->value->RemoveAll(returns);
            }
        }
        Base::RemoveAll(returns);
    }
    using Base::RemoveAll;

    T* GetValueAt(u32 index) const {
        return index < this->length_ ? this->data_[index]->value : nullptr;
    }
    const SString* GetTagAt(u32 index) const {
        return index < this->length_ ? &this->data_[index]->tag : nullptr;
    }

private:
    [[nodiscard]] int InsertElement(u32 index, const char16_t* text, T* value,
                                    SBufferArena* arena = nullptr) {
        Element* element = new (std::nothrow) Element(text, value, arena);
        if (!element) {
            SObjectArrayDeleter<T>::Delete(value);
            return -1;
        }
        if (text && element->tag.IsNull()) {
            delete element;  // the tag could not be stored
            return -1;
        }
        return Base::InsertAt(index, element) ? static_cast<int>(index) : -1;
    }

    // Unsorted insertion would break the order.
    using Base::InsertArray;
    using Base::InsertAt;
    using Base::SetAt;
};

}  // namespace SSystem
