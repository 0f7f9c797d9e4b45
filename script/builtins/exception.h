// PLException, the exception object (a generic object with a message and
// the source position at which it was made), and PLExceptionClass, the
// class object of "Exception" and of every named exception class.
#pragma once

#include "runtime/string/string.h"
#include "script/class/class.h"
#include "script/core/generic_object.h"

namespace Pellion {

class PLCode;

class PLException : public PLGenericObject {
    PL_DECLARE_CLASS()

public:
    PLException(PLClass* cls, const char16_t* message, PLCode* node, u32 index);

    const SSystem::SString& GetMessage() const { return message_; }
    PLCode* GetNode() const { return node_; }
    u32 GetIndex() const { return index_; }

    const char16_t* GetTypeName() override { return u"Exception"; }
    PLObject* IsInstanceOfName(PLName name) override;
    bool ToString(SSystem::SString& out) override;
    PLObject* Clone(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;

private:
    SSystem::SString message_;
    PLCode* node_;
    u32 index_;
};

class PLExceptionClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    // No argument: an empty message; one: its text; more: refused. The
    // exception takes the class that was constructed.
    PLObject* Construct(PLContext* ctx, PLObject* arguments) override;
};

}  // namespace Pellion
