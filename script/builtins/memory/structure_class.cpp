// PLStructuredPointerClass: bases, fields, layout and the buffers of
// structure classes.
#include "script/builtins/memory/structure_class.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/structured_pointer.h"
#include "script/core/context.h"

// Builds the layout of a structure class and makes buffers from it. Bases and fields are appended
// at the end of size_, each rounded up to its alignment, while the field table stays sorted by
// name for binary search. image_ holds the default bytes of one element; it may be shorter than
// size_, or empty, and the bytes it lacks count as zero. SetSuperStructure has to come first,
// because it overwrites size_, packing_, alignment_ and image_ instead of adding to them.
// AfterDeclare comes last and pads the size so that elements can follow one another.
PL_IMPLEMENT_CLASS(PLStructuredPointerClass, PLTypedArrayPointerClass);

namespace Pellion {

namespace {

constexpr const char16_t* kTooLargeMessage = u"構造体が大きすぎます";

// Works for alignments that are not powers of two as well; 0 and 1 leave the value alone.
// RoundUp(13, 8) is 20 / 8 * 8 = 16.
u64 RoundUp(u64 value, u64 alignment) {
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// The element type of a primitive field class (boolean .. double), or -1.
int PrimitiveElementType(PLContext* ctx, const PLClass* cls) {
    static const u32 kTypes[] = {kElementUint8, kElementInt8,  kElementInt16,   kElementUint16,
                                 kElementInt32, kElementInt64, kElementFloat32, kElementFloat64};
    // The table runs parallel to the cached classes from kCacheBoolean on, so its order must
    // follow theirs. Boolean fields are stored as Uint8.
    for (u32 i = 0; i < 8; ++i) {
        if (cls && cls == ctx->GetCachedClass(kCacheBoolean + i))
            return static_cast<int>(kTypes[i]);
    }
    return -1;
}

}  // namespace

PLStructuredPointerClass* AsStructureClass(PLObject* value) {
    PLObject* target = value ? value->Dereference() : nullptr;
    return target ? static_cast<PLStructuredPointerClass*>(
                        target->DynamicCast(&PLStructuredPointerClass::classInfo))
                  : nullptr;
}

PLStructuredPointerClass::PLStructuredPointerClass(PLClass* classOfClasses, PLName name)
    : PLTypedArrayPointerClass(classOfClasses, name, kElementObject) {}

PLStructuredPointerClass::~PLStructuredPointerClass() {
    DropLayout(nullptr);
}

// The destructor has no context and passes null, so references are then released directly. The
// packing is left as it is.
void PLStructuredPointerClass::DropLayout(PLContext* ctx) {
    auto release = [ctx](PLObject* object) {
        if (ctx)
            ctx->ReleaseObject(object);
        else
            PLObject::Release(object);
    };
    for (auto& field : fields_) {
        release(field->info.initialValue);
        // A field of the class's own type holds no counted reference, since the class would
        // otherwise keep itself alive. AddField and CopyField leave out the AddRef under the same
        // condition, and the three must stay in step.
        if (field->info.fieldClass != this)
            release(field->info.fieldClass);
    }
    fields_.clear();
    for (const Base& base : bases_)
        release(base.base);
    bases_.clear();
    std::vector<u8>().swap(image_);
    size_ = 0;
    alignment_ = 1;
}

void PLStructuredPointerClass::Reset(PLContext* ctx) {
    DropLayout(ctx);
    PLTypedArrayPointerClass::Reset(ctx);
}

bool PLStructuredPointerClass::SetPacking(u32 packing) {
    // Only a power of two has no bit in common with the number below it: 8 & 7 is 0, but 12 & 11
    // is 8 and is refused.
    if (packing == 0 || packing > 16 || (packing & (packing - 1)) != 0)
        return false;
    packing_ = packing;
    return true;
}

bool PLStructuredPointerClass::GrowImage(PLContext* ctx, u64 size) {
    if (size > kMaxSize) {
        ctx->RaiseError(kTooLargeMessage);
        return false;
    }
    try {
        // The image only ever grows here, so a smaller size leaves the bytes already written in
        // place.
        if (image_.size() < size)
            image_.resize(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        ctx->RaiseError(u"メモリを確保できません");
        return false;
    }
    return true;
}

void PLStructuredPointerClass::InsertField(std::unique_ptr<Member> member) {
    const PLName name = NameOf(member->name);
    // lower_bound gives the place before an equal name, and FindField returns the first match. A
    // field added under a name already in the table therefore hides the earlier one, which keeps
    // its bytes and its record.
    auto at = std::lower_bound(
        fields_.begin(), fields_.end(), name,
        [](const std::unique_ptr<Member>& m, PLName key) { return NameOf(m->name) < key; });
    fields_.insert(at, std::move(member));
}

const PLStructuredPointerClass::Member* PLStructuredPointerClass::FindField(PLName name) const {
    auto at = std::lower_bound(
        fields_.begin(), fields_.end(), name,
        [](const std::unique_ptr<Member>& m, PLName key) { return NameOf(m->name) < key; });
    return at != fields_.end() && NameOf((*at)->name) == name ? at->get() : nullptr;
}

std::vector<const PLStructuredPointerClass::Member*> PLStructuredPointerClass::FieldsByOffset()
    const {
    std::vector<const Member*> order;
    order.reserve(fields_.size());
    for (const auto& field : fields_)
        order.push_back(field.get());
    std::stable_sort(order.begin(), order.end(), [](const Member* a, const Member* b) {
        return a->info.offset < b->info.offset;
    });
    return order;
}

// ---- bases ----

namespace {

// A copy of a base's field record moved by `shift` bytes (its references
// taken again).
std::unique_ptr<PLStructuredPointerClass::Member> CopyField(
    const PLStructuredPointerClass::Member& field, u32 shift, const PLClass* owner) {
    // The member copy duplicates the raw pointers without counting them, so the references are
    // taken here. `owner` is the class that receives the copy, not the base it comes from.
    auto copy = std::make_unique<PLStructuredPointerClass::Member>(field);
    copy->info.offset += shift;
    PLObject::AddRef(copy->info.initialValue);
    if (copy->info.fieldClass != owner)
        PLObject::AddRef(copy->info.fieldClass);
    return copy;
}

}  // namespace

void PLStructuredPointerClass::SetSuperStructure(PLContext* ctx, PLClass* super) {
    // With a super class already set, or none given, only the plain class link is handled and no
    // layout is taken over.
    if (!super || superClass_)
        return SetSuperClass(ctx, super);
    SetSuperClass(ctx, super);
    PLStructuredPointerClass* structure = AsStructureClass(super);
    // SetSuperClass reports nothing, so superClass_ is read back, and the layout is copied only
    // when the link was really made.
    if (superClass_ != super || !structure)
        return;
    structure->AddRef();
    bases_.push_back({structure, 0});
    for (const auto& field : structure->fields_)
        InsertField(CopyField(*field, 0, this));
    size_ = structure->size_;
    packing_ = structure->packing_;
    alignment_ = structure->alignment_;
    // New elements start from the base's default values as well.
    image_ = structure->image_;
}

void PLStructuredPointerClass::AddBaseStructure(PLContext* ctx, PLClass* base) {
    const u32 before = GetInterfaceCount();
    AddInterface(ctx, base);
    PLStructuredPointerClass* structure = AsStructureClass(base);
    // An unchanged interface count means that the base was not added, so it must not take up bytes
    // either.
    if (GetInterfaceCount() == before || !structure)
        return;
    // The base starts at its own alignment: after 12 bytes, a base aligned to 8 goes to offset 16.
    // Packing plays no part here, unlike in AddField.
    const u64 offset = RoundUp(size_, structure->alignment_);
    if (offset + structure->size_ > kMaxSize) {
        ctx->RaiseError(kTooLargeMessage);
        return;
    }
    if (!structure->image_.empty()) {
        if (!GrowImage(ctx, offset + structure->image_.size()))
            return;
        std::copy(structure->image_.begin(), structure->image_.end(), image_.begin() + offset);
    }
    structure->AddRef();
    bases_.push_back({structure, static_cast<u32>(offset)});
    size_ = static_cast<u32>(offset + structure->size_);
    alignment_ = std::max(alignment_, structure->alignment_);
    for (const auto& field : structure->fields_) {
        // A name already present keeps its field. The base's field of that name still has its
        // bytes in the layout, but no record in this table.
        if (!FindField(NameOf(field->name)))
            InsertField(CopyField(*field, static_cast<u32>(offset), this));
    }
}

i64 PLStructuredPointerClass::GetBaseOffset(const PLStructuredPointerClass* structure) const {
    if (!structure)
        return -1;
    // Depth first through the bases in order, without recursion (base
    // chains may be long) and visiting a shared base once: a base searched
    // without success cannot succeed on another path either.
    struct Step {
        const PLStructuredPointerClass* cls;
        u64 offset;
        size_t next;
    };
    // The path is an explicit stack whose entries carry the summed offset from this class. If this
    // class has B at 16 and B has A at 8, the entry for A holds 24.
    std::vector<Step> path{{this, 0, 0}};
    std::vector<const PLStructuredPointerClass*> searched;
    while (!path.empty()) {
        Step& step = path.back();
        if (step.cls == structure)
            return static_cast<i64>(step.offset);
        if (step.next >= step.cls->bases_.size()) {
            searched.push_back(step.cls);
            path.pop_back();
            continue;
        }
        // `next` moves on before the push, because growing the path can invalidate `step`; the
        // next round takes a new reference.
        const Base& base = step.cls->bases_[step.next++];
        if (std::find(searched.begin(), searched.end(), base.base) == searched.end())
            path.push_back({base.base, step.offset + base.offset, 0});
    }
    return -1;
}

// ---- fields ----

void PLStructuredPointerClass::AddField(PLContext* ctx, PLName name, PLClass* fieldClass, u32 flags,
                                        u32 count, PLObject* initialValue) {
    const int primitive = PrimitiveElementType(ctx, fieldClass);
    PLStructuredPointerClass* structure = AsStructureClass(fieldClass);
    u32 type = kElementObject;
    // A field whose class is neither primitive nor a structure takes 4 bytes aligned to 4.
    u64 elementSize = 4;
    u64 alignment = 4;
    if (primitive >= 0) {
        type = static_cast<u32>(primitive);
        elementSize = alignment = ElementSize(type);
    } else if (structure) {
        if (structure == this)
            ctx->RaiseError(u"構造体が入れ子になっています");
        elementSize = structure->size_;
        alignment = structure->alignment_;
    }
    // Packing caps the natural alignment. A double after 6 bytes goes to offset 8 with packing 4
    // and also with packing 8, but to offset 6 with packing 2.
    const u64 a = std::max<u64>(1, std::min<u64>(packing_, alignment));
    const u64 offset = RoundUp(size_, a);
    const u64 fieldSize = count ? elementSize * count : elementSize;
    if (offset + fieldSize > kMaxSize) {
        ctx->RaiseError(kTooLargeMessage);
        return;
    }
    auto member = std::make_unique<Member>();
    member->name = SSystem::SString(name.data(), static_cast<int>(name.size()));
    FieldInfo& info = member->info;
    info.offset = static_cast<u32>(offset);
    info.size = static_cast<u32>(fieldSize);
    info.flags = flags;
    // An array field is recorded as kElementObject. For primitives, its class becomes the cached
    // pointer class of that element type, from which the element type is read back later; an array
    // of structures keeps the structure class. The count is not stored and follows from the
    // field's size.
    info.elementType = count ? kElementObject : type;
    info.fieldClass = count && primitive >= 0
                          ? ctx->GetCachedClass(kCacheFirstPointer + static_cast<u32>(primitive))
                          : fieldClass;
    if (info.fieldClass != this)
        PLObject::AddRef(info.fieldClass);
    info.initialValue = initialValue;
    PLObject::AddRef(initialValue);
    const u32 recordType = info.elementType;
    PLClass* recordClass = info.fieldClass;
    InsertField(std::move(member));
    size_ = static_cast<u32>(offset + fieldSize);
    alignment_ = std::max<u32>(alignment_, static_cast<u32>(a));
    // An explicit initial value takes the place of the nested structure's defaults, which are then
    // not copied in first.
    if (initialValue) {
        if (GrowImage(ctx, size_))
            WriteInitialValue(ctx, offset, fieldSize, recordType, recordClass, initialValue);
    } else if (structure && structure != this && !structure->image_.empty() &&
               structure->size_ != 0) {
        // The division gives back the element count: 36 bytes of a 12-byte structure are 3
        // elements, and a single field gives 1. The size test above rules out a division by zero.
        if (GrowImage(ctx, size_))
            FillFrom(*structure, offset, fieldSize / structure->size_);
    }
}

void PLStructuredPointerClass::FillFrom(const PLStructuredPointerClass& structure, u64 offset,
                                        u64 count) {
    structure.FillElements(image_.data() + offset, 0, count);
}

void PLStructuredPointerClass::FillElements(u8* bytes, u64 first, u64 count) const {
    // The image may be shorter than an element: with a size of 24 and an image of 8 bytes, each
    // element gets those 8 bytes and then 16 zeros.
    const u64 copied = std::min<u64>(image_.size(), size_);
    for (u64 i = first; i < first + count; ++i) {
        u8* element = bytes + i * size_;
        if (copied)
            std::memcpy(element, image_.data(), copied);
        std::memset(element + copied, 0, size_ - copied);
    }
}

PLArrayBuffer* PLStructuredPointerClass::CreateBuffer(PLContext* ctx, i64 count) const {
    const i64 bytes = CheckedByteCount(ctx, count, size_);
    if (bytes < 0)
        return nullptr;
    auto* buffer = new PLArrayBuffer(ctx->GetCachedClass(kCacheArrayBuffer));
    // A buffer that cannot get its bytes is released here, so the caller owns a reference only
    // when the result is not null.
    if (!buffer->SetOwnedLength(static_cast<u32>(bytes))) {
        buffer->Release();
        ctx->RaiseError(u"メモリを確保できません");
        return nullptr;
    }
    if (bytes && !image_.empty())
        FillElements(buffer->GetViewData(), 0, static_cast<u64>(count));
    return buffer;
}

// ---- class operations ----

void PLStructuredPointerClass::Initialize(PLContext* ctx) {
    if (IsInitialized())
        return;
    if (!superClass_) {
        PLClass* root = ctx->GetCachedClass(kCacheStructure);
        // The root must be finished, AfterDeclare included, before SetSuperStructure copies its
        // size, alignment and image; later changes to the root would not reach this class. The
        // comparison with `this` keeps the root from becoming its own super class.
        if (root && root != this && !root->IsInitialized()) {
            root->Initialize(ctx);
            root->AfterDeclare(ctx);
        }
        if (root && root != this)
            SetSuperStructure(ctx, root);
    }
    DeclareMembers(ctx);
    SetInitialized();
}

void PLStructuredPointerClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLStructuredPointer(this));
}

void PLStructuredPointerClass::AfterDeclare(PLContext* ctx) {
    // Padding to the alignment keeps the fields of later elements aligned in an array: 20 bytes
    // aligned to 8 become 24.
    const u64 rounded = RoundUp(size_, alignment_);
    if (rounded > kMaxSize)
        ctx->RaiseError(kTooLargeMessage);
    else
        size_ = static_cast<u32>(rounded);
    // An image of nothing but zeros is dropped, which lets classes that build on this one skip
    // copying it.
    if (std::any_of(image_.begin(), image_.end(), [](u8 byte) { return byte != 0; }))
        image_.resize(size_, 0);
    else
        std::vector<u8>().swap(image_);
    // The template's element is the finished structure.
    if (auto* pointer = AsStructuredPointer(GetInstanceTemplate()))
        pointer->SetStructure(this);
}

PLObject* PLStructuredPointerClass::NewVariable(PLContext* ctx) {
    return ctx->NewStructuredPointer(this, nullptr, 0, -1);
}

}  // namespace Pellion
