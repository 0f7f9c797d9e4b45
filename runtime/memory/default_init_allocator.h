// DefaultInitAllocator: a std::allocator whose value-less construction
// default-initialises, so that std::vector::resize leaves trivial elements
// unwritten. For arrays that a read or copy fills right after sizing.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace SSystem {

template <class T>
class DefaultInitAllocator : public std::allocator<T> {
public:
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

}  // namespace SSystem
