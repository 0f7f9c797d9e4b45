// A holder of one engine object.
#pragma once

#include "base/object/object.h"
#include "base/types.h"

class NBXObjectHolder {
public:
    NBXObjectHolder() = default;
    // Holds object and owns it when it is not null.
    explicit NBXObjectHolder(NBXObject* object) : object_(object), owned_(object ? 1 : 0) {}
    NBXObjectHolder(const NBXObjectHolder&) = delete;
    NBXObjectHolder& operator=(const NBXObjectHolder&) = delete;
    // An owned object goes with the holder.
    ~NBXObjectHolder() {
        if (owned_)
            delete object_;
    }

    // Deletes the held object, if any, and clears the pointer; the owned
    // flag is kept as it is.
    void Reset() {
        NBXObject* held = object_;
        object_ = nullptr;
        delete held;
    }
    // Deletes the held object, if any, then holds object (owned when it is
    // not null).
    void Set(NBXObject* object) {
        if (object == object_) {
            owned_ = object ? 1 : 0;
            return;
        }
        NBXObject* held = object_;
        object_ = nullptr;
        delete held;
        object_ = object;
        owned_ = object ? 1 : 0;
    }

    NBXObject* Get() const { return object_; }
    template <class T>
    T* Get() const {
        return nbxCast<T>(object_);
    }
    bool IsOwned() const { return owned_ != 0; }

private:
    NBXObject* object_ = nullptr;
    i32 owned_ = 0;
};
