// PLStructureClass: the root structure class Structure, whose constructors
// make or attach the bytes of every structure, with equals and sizeof.
#pragma once

#include "script/builtins/memory/structure_class.h"

namespace Pellion {

class PLStructureClass : public PLStructuredPointerClass {
    PL_DECLARE_CLASS()

public:
    PLStructureClass(PLClass* classOfClasses, PLName name)
        : PLStructuredPointerClass(classOfClasses, name) {}

    // Super class Uint8Pointer (no base record: it is no structure).
    void Initialize(PLContext* ctx) override;
    void DeclareMembers(PLContext* ctx) override;
};

}  // namespace Pellion
