/*
 * Deep-copies and frees AM_MEDIA_TYPE records in two layers: CopyMediaType and FreeMediaType
 * handle what a record points to, and NewMediaTypeCopy and DeleteMediaType wrap them with a
 * task-memory record.
 */
#include "media/directshow/media_type_win32.h"

#include <cstring>

namespace ZerovaGL::directshow {

bool CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source) {
    *target = source;
    // Until it has a block of its own, the target must not share the source's, or both would free
    // it.
    target->pbFormat = nullptr;
    target->cbFormat = 0;
    if (source.cbFormat != 0 && source.pbFormat != nullptr) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
        if (target->pbFormat == nullptr) {
            // The record copy above brought this pointer over without a reference, so it is
            // cleared lest FreeMediaType release one never taken.
            target->pUnk = nullptr;
            return false;
        }
        std::memcpy(target->pbFormat, source.pbFormat, source.cbFormat);
        target->cbFormat = source.cbFormat;
    }
    if (target->pUnk != nullptr)
        target->pUnk->AddRef();
    return true;
}

void FreeMediaType(AM_MEDIA_TYPE& type) {
    if (type.pbFormat != nullptr)
        CoTaskMemFree(type.pbFormat);
    // Cleared members let a second call on the same record do nothing.
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk != nullptr)
        type.pUnk->Release();
    type.pUnk = nullptr;
}

AM_MEDIA_TYPE* NewMediaTypeCopy(const AM_MEDIA_TYPE& source) {
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (copy == nullptr)
        return nullptr;
    if (!CopyMediaType(copy, source)) {
        CoTaskMemFree(copy);
        return nullptr;
    }
    return copy;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr)
        return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

}  // namespace ZerovaGL::directshow
