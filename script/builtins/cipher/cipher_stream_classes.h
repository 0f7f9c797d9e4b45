// The cipher stream classes of class group 0x04: Encrypt32OutputStream,
// Decrypt32InputStream, EncryptRSA96OutputStream and DecryptRSA96InputStream.
// Each wraps a cipher stream of the codec library over the native stream of
// the stream object given to its constructor, and derives from
// OutputStream or InputStream, whose readers and writers then work through
// the cipher. The wrapper keeps the inner stream object alive.
#pragma once

#include "script/class/class.h"

namespace Pellion {

// Base of the four: Initialize derives from the stream class named.
class PLCipherStreamClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    PLCipherStreamClass(PLClass* classOfClasses, PLName name, const char16_t* superClassName)
        : PLClass(classOfClasses, name), superClassName_(superClassName) {}
    void Initialize(PLContext* ctx) override;

private:
    const char16_t* superClassName_;
};

class PLEncrypt32OutputStreamClass : public PLCipherStreamClass {
    PL_DECLARE_CLASS()

public:
    PLEncrypt32OutputStreamClass(PLClass* classOfClasses, PLName name)
        : PLCipherStreamClass(classOfClasses, name, u"OutputStream") {}
    void DeclareMembers(PLContext* ctx) override;
};

class PLDecrypt32InputStreamClass : public PLCipherStreamClass {
    PL_DECLARE_CLASS()

public:
    PLDecrypt32InputStreamClass(PLClass* classOfClasses, PLName name)
        : PLCipherStreamClass(classOfClasses, name, u"InputStream") {}
    void DeclareMembers(PLContext* ctx) override;
};

class PLEncryptRSA96OutputStreamClass : public PLCipherStreamClass {
    PL_DECLARE_CLASS()

public:
    PLEncryptRSA96OutputStreamClass(PLClass* classOfClasses, PLName name)
        : PLCipherStreamClass(classOfClasses, name, u"OutputStream") {}
    void DeclareMembers(PLContext* ctx) override;
};

class PLDecryptRSA96InputStreamClass : public PLCipherStreamClass {
    PL_DECLARE_CLASS()

public:
    PLDecryptRSA96InputStreamClass(PLClass* classOfClasses, PLName name)
        : PLCipherStreamClass(classOfClasses, name, u"InputStream") {}
    void DeclareMembers(PLContext* ctx) override;
};

}  // namespace Pellion
