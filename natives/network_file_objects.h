// The file wrappers of network files: ULCZerova2::HttpFileObject
// ("SSystem::HttpFile", owning an SHttpFile) and ULCZerova2::SocketObject
// ("SSystem::Socket", owning an SSocket without a socket yet). Both save as
// a file wrapper with an empty path, so a restored one holds no file: a
// connection is not restored.
#pragma once

#include "natives/file_object.h"

namespace ULCZerova2 {

class HttpFileObject : public FileObject {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }

    HttpFileObject();
    const char16_t* GetScriptClassName() override;
};

class SocketObject : public FileObject {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }

    SocketObject();
    const char16_t* GetScriptClassName() override;
};

}  // namespace ULCZerova2
