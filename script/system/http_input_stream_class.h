// HttpInputStream: an HTTP request sent through the runtime's HTTP file;
// derived from InputStream, whose readers then read the response body.
#pragma once

#include "runtime/net/internet_file.h"
#include "script/class/class.h"

namespace Pellion {

class PLHttpInputStreamClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void Initialize(PLContext* ctx) override;
    void DeclareMembers(PLContext* ctx) override;
    // The wrapper's HTTP file, or null after raising
    // "this が HttpInputStream ではありません".
    static SSystem::SHttpFileInterface* CastThis(PLContext* ctx, PLObject* self);
};

}  // namespace Pellion
