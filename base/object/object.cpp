/*
 * Answers run-time type questions by walking class records, takes object storage from the library
 * heap and turns result codes into text. IsKindOf starts at the record the virtual GetClassInfo
 * returns, and DynamicCast asks IsKindOf, so one walk decides both. Records are compared by
 * address, so each class needs exactly one.
 */
#include "base/object/object.h"

#include "base/heap/heap.h"

// The null base ends every walk that climbs to the root.
const NBXClassInfo NBXObject::classInfo = {"NBXObject", nullptr, nullptr};

NBXObject::~NBXObject() = default;

const NBXClassInfo* NBXObject::GetClassInfo() const {
    return &classInfo;
}
const char* NBXObject::GetClassName() const {
    return classInfo.className;
}

bool nbxRecordIsKindOf(const NBXClassInfo* own, const NBXClassInfo* record) {
    if (!record)
        return false;
    for (const NBXClassInfo* r = own; r; r = r->base) {
        if (r == record)
            return true;
        // A second base is searched with all its ancestors before the walk moves on to the first
        // base.
        if (r->secondBase && nbxRecordIsKindOf(r->secondBase, record))
            return true;
    }
    return false;
}

bool NBXObject::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(GetClassInfo(), record);
}

void* NBXObject::DynamicCast(const NBXClassInfo* record) {
    return IsKindOf(record) ? static_cast<void*>(this) : nullptr;
}

void* NBXObject::operator new(std::size_t size) noexcept {
    return nbxHeapAllocate(nullptr, size, 0);
}

void NBXObject::operator delete(void* block) noexcept {
    nbxHeapFree(nullptr, block, 0);
}

const char* nbxGetErrorMessage(NBXError error) {
    switch (error) {
        case 0:
            return "関数は成功しました。";
        case 1:
            return "関数は失敗しました。";
        case 2:
            return "処理が中断されました。";
        case 3:
            return "不正なパラメータが指定されました。";
        case 4:
            return "関数はタイムアウトしました。";
        case 5:
            return "処理がペンディング状態です。";
        case 6:
            return "処理は継続中です。";
        case -1:
            return "未対応の機能を利用しようとしました。";
        default:
            break;
    }
    // Such a code is itself the address of its text; the fixed codes above are matched first.
    if (nbxErrorIsText(error))
        return reinterpret_cast<const char*>(error);
    return "未知のエラーコードです。";
}

void nbxDebugTrace(const char*, ...) {}
