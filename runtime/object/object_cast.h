// The down-cast of every runtime and upper-layer class: through the class
// records of NBXObject, never throwing.
#pragma once

#include <type_traits>

#include "base/object/object.h"

namespace SSystem {

// Null for null; otherwise the object's own DynamicCast with the record of
// T. An exception thrown on the way (a class's DynamicCast may forward to
// other objects) yields null.
// A const object gives a const result.
template <class T, class U>
auto DynamicCast(U* object) noexcept -> std::conditional_t<std::is_const_v<U>, const T, T>* {
    static_assert(std::is_base_of_v<NBXObject, U>, "down-casts start from an engine object");
    if (!object)
        return nullptr;
    try {
        NBXObject* root = const_cast<std::remove_const_t<U>*>(object);
        return static_cast<T*>(root->DynamicCast(&T::classInfo));
    } catch (...) {
        return nullptr;
    }
}

// As DynamicCast, but an object that is not a T is deleted (through its
// virtual destructor). When the cast throws, null is returned and nothing
// is deleted. Takes over freshly created objects of uncertain class.
template <class T, class U>
[[nodiscard]] T* DynamicCastOrDelete(U* object) noexcept {
    static_assert(std::is_base_of_v<NBXObject, U>, "down-casts start from an engine object");
    if (!object)
        return nullptr;
    T* result = nullptr;
    try {
        result = static_cast<T*>(static_cast<NBXObject*>(object)->DynamicCast(&T::classInfo));
    } catch (...) {
        return nullptr;
    }
    if (!result)
        delete object;
    return result;
}

}  // namespace SSystem
