// PLStructuredPointer (type code 9): a typed pointer whose element is a
// structure of its class. Members are cells, nested structure pointers or
// typed pointers over the member's bytes; like every window, the member's
// bytes are found in the buffer's view again on each access.
#pragma once

#include "script/builtins/memory/typed_pointer.h"

namespace Pellion {

class PLStructuredPointerClass;

class PLStructuredPointer : public PLTypedArrayPointer {
    PL_DECLARE_CLASS()

public:
    explicit PLStructuredPointer(PLClass* cls);

    // The structure class of this pointer, or null when its class is none.
    PLStructuredPointerClass* GetStructure() const;
    // Takes the structure class and its size as this pointer's element.
    void SetStructure(PLClass* cls);
    // The window on `buffer` (its reference taken over) with the class kept.
    void Point(PLContext* ctx, PLArrayBuffer* buffer, i64 offset, i64 length);

    PLObject* Clone(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;
    PLObject* GetElementAt(PLContext* ctx, u32 index) override;
    PLObject* SetElementAt(PLContext* ctx, u32 index, PLObject* value) override;
    u32 GetElementCount() override;
    u32 GetIndexLimit() override { return GetElementCount(); }
    PLObject* FindMember(PLContext* ctx, PLName name) override;
    PLObject* SetMember(PLContext* ctx, PLName name, PLObject* value) override;
    PLObject* Assign(PLContext* ctx, PLObject* value) override;

protected:
    PLObject* MakeWindow(PLContext* ctx, u64 offset, u64 length) override;
};

PLStructuredPointer* AsStructuredPointer(PLObject* value);

}  // namespace Pellion
