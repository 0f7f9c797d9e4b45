/*
 * Implements IEnumPins for a filter with a single pin as a template over its own derived class, so
 * the pin lookup, cloning and deletion reach that class without extra virtual functions. position_
 * is the whole cursor: 0 while the pin is still to come, 1 or more at the end. Next asks
 * Derived::PinOf when it is about to hand the pin out, so a pin made late is still found.
 */
#pragma once

#include <atomic>
#include <new>

#include <dshow.h>

namespace ZerovaGL {

// The IEnumPins of a filter with one pin: one item, the pin (with a
// reference added), then the end. Holds a reference on the filter while it
// lives. `Derived` names the pin: `static IPin* PinOf(Filter&)`, null while
// the filter has none.
template <class Derived, class Filter>
class OnePinEnumerator : public IEnumPins {
public:
    OnePinEnumerator(Filter& filter, ULONG position) : filter_(filter), position_(position) {
        filter_.AddRef();
    }
    OnePinEnumerator(const OnePinEnumerator&) = delete;
    OnePinEnumerator& operator=(const OnePinEnumerator&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (id == IID_IUnknown || id == IID_IEnumPins) {
            *object = static_cast<IEnumPins*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local because the object may be gone by the time the count is returned.
        const ULONG left = --references_;
        // Deleted as Derived, since the destructor here is protected and not virtual.
        if (left == 0)
            delete static_cast<Derived*>(this);
        return left;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
        if (pins == nullptr)
            return E_POINTER;
        // Without fetched, a caller asking for several could not learn how many arrived.
        if (fetched == nullptr && count > 1)
            return E_INVALIDARG;
        ULONG copied = 0;
        while (copied < count && position_ < 1) {
            IPin* pin = Derived::PinOf(filter_);
            if (pin == nullptr)
                break;
            pin->AddRef();
            pins[copied++] = pin;
            ++position_;
        }
        if (fetched != nullptr)
            *fetched = copied;
        // From the start, Next(2) copies one pin, sets fetched to 1 and answers S_FALSE; Next(1)
        // answers S_OK, and a further Next(1) gives 0 and S_FALSE.
        return copied == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        position_ += count;
        return position_ > 1 ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) override {
        if (clone == nullptr)
            return E_POINTER;
        *clone = new (std::nothrow) Derived(filter_, position_);
        return *clone != nullptr ? S_OK : E_OUTOFMEMORY;
    }

protected:
    ~OnePinEnumerator() { filter_.Release(); }

private:
    std::atomic<ULONG> references_{1};
    Filter& filter_;
    ULONG position_;
};

}  // namespace ZerovaGL
