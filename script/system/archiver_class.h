// QvxFileArchiver: the engine's archive files for scripts. Derived from
// RandomAccessFile; its engine object, the archive, is itself a file, so
// the inherited readers and writers work on the entered entry's data. The
// nested plain data class FileInfo describes one entry.
#pragma once

#include "script/class/class.h"
#include "script/system/stream_classes.h"

namespace Pellion {

class PLQvxFileArchiverClass : public PLSmartBufferFileClass {
    PL_DECLARE_CLASS()

public:
    using PLSmartBufferFileClass::PLSmartBufferFileClass;
    void DeclareMembers(PLContext* ctx) override;

    // "QvxFileArchiver.FileInfo": nBytes, nAttribute, nEncodeType,
    // dtFileTime (a Date) and strFilename.
    class PLFileInfoClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };
};

}  // namespace Pellion
