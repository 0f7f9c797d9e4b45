// The file and stream classes of the system group: InputStream and
// OutputStream (buffered files), RandomAccessFile (the file itself) and
// SmartBufferFile (a growable memory file). Their readers and writers are
// the families of stream_family.h.
#pragma once

#include "runtime/file/stream.h"
#include "script/class/class.h"

namespace Pellion {

class PLInputStreamClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
    // The wrapper's file, or null after raising "this が InputStream ではありません".
    static SSystem::SFileInterface* CastThis(PLContext* ctx, PLObject* self);
};

class PLOutputStreamClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
    // The wrapper's file, or null after raising "this が OutputStream ではありません".
    static SSystem::SFileInterface* CastThis(PLContext* ctx, PLObject* self);
};

class PLRandomAccessFileClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
    // The wrapper's file, or null after raising "this が RandomAccessFile ではありません".
    static SSystem::SFileInterface* CastThis(PLContext* ctx, PLObject* self);
};

// Derived from RandomAccessFile; also the Initialize of the archiver.
class PLSmartBufferFileClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void Initialize(PLContext* ctx) override;
    void DeclareMembers(PLContext* ctx) override;
};

}  // namespace Pellion
