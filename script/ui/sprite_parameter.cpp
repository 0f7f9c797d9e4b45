// Sprite.Parameter: the record form of a sprite's parameter block, and the
// two conversions between record and block.
#include <algorithm>
#include <cstring>

#include "script/builtins/memory/structured_pointer.h"
#include "script/core/context.h"
#include "script/core/generic_object.h"
#include "script/ui/sprite_class.h"

// Translates between a sprite's parameter block and a script record with the same member names.
// DeclareMembers builds the template record, ReadParameter fills a block from a record, and
// WriteParameter fills a record from a block, so a renamed or added member has to be changed in
// all three. Records of another shape are accepted: what does not fit is skipped or read as a
// fallback. Vertices are copied in both directions, and after a read the block points into a
// vector owned by the caller.
PL_IMPLEMENT_CLASS(PLSpriteClass::ParameterClass, PLClass);

namespace Pellion {

using ZerovaGL::ZGLSprite;

namespace {

// A member of a record looked up once: its value (behind a reference) for
// as long as this lives.
class MemberValue {
public:
    MemberValue(PLContext* ctx, PLObject* object, PLName name)
        : ctx_(ctx), member_(object->FindMember(ctx, name)) {}
    // Gives back the reference obtained from FindMember; member_ is null here when the record has
    // no such member.
    ~MemberValue() { ctx_->ReleaseObject(member_); }
    // A copy would release the same reference a second time.
    MemberValue(const MemberValue&) = delete;
    MemberValue& operator=(const MemberValue&) = delete;

    // The result is borrowed: it must not be released, nor used once this MemberValue is gone.
    PLObject* Get() const { return member_ ? member_->Dereference() : nullptr; }

private:
    PLContext* ctx_;
    PLObject* member_;
};

// The member's number into `value`; `value` is kept when the member is
// missing or gives no number.
void ReadNumber(PLContext* ctx, PLObject* object, PLName name, double& value) {
    MemberValue member(ctx, object, name);
    // Read into a local first, so a failed GetNumber cannot disturb `value`.
    double read = 0;
    if (member.Get() && member.Get()->GetNumber(read))
        value = read;
}

u32 ReadWord(PLContext* ctx, PLObject* object, PLName name) {
    // The fallback is 0, and the cast keeps the low 32 bits, so -1 and 4294967295 in a record give
    // the same word.
    return static_cast<u32>(object->GetMemberInteger(ctx, name, 0));
}

// Stores a value (the reference taken over) in a member; a member the
// record lacks or that refuses the value is skipped without an exception.
void StoreMember(PLContext* ctx, PLObject* record, PLName name, PLObject* value) {
    // Just an exception caused by this store may be cleared; one that was pending before must stay
    // for the script.
    const bool had = ctx->HasPendingException();
    // A null value, such as a failed allocation, stores nothing and the member keeps its old
    // content.
    ctx->ReleaseObject(value ? record->SetMember(ctx, name, value) : nullptr);
    if (!had)
        ctx->ClearException();
}

}  // namespace

// `vertices` must outlive the use of `block` and must not be resized meanwhile, because
// block.pVertices may point into it. A null record leaves the block untouched.
void PLSpriteClass::ParameterClass::ReadParameter(ZGLSprite::Parameter& block, PLContext* ctx,
                                                  std::vector<float>& vertices, PLObject* record) {
    PLObject* object = record ? record->Dereference() : nullptr;
    if (!object)
        return;
    block.nFlags = ReadWord(ctx, object, u"nFlags");
    block.nSpriteFlags = ReadWord(ctx, object, u"nSpriteFlags");
    {
        // Vector components missing from the record keep what the block already holds, unlike the
        // words above, so the block needs sensible values before the call. The braces release one
        // member before the next is looked up.
        MemberValue dst(ctx, object, u"vDst");
        if (PLObject* vector = dst.Get()) {
            ReadNumber(ctx, vector, u"x", block.vDst.x);
            ReadNumber(ctx, vector, u"y", block.vDst.y);
            ReadNumber(ctx, vector, u"z", block.vDst.z);
        }
    }
    {
        MemberValue center(ctx, object, u"vCenter");
        if (PLObject* vector = center.Get()) {
            ReadNumber(ctx, vector, u"x", block.vCenter.x);
            ReadNumber(ctx, vector, u"y", block.vCenter.y);
        }
    }
    {
        MemberValue zoom(ctx, object, u"vZoom");
        if (PLObject* vector = zoom.Get()) {
            ReadNumber(ctx, vector, u"x", block.vZoom.x);
            ReadNumber(ctx, vector, u"y", block.vZoom.y);
        }
    }
    // The angles read 0.0 when the record lacks them, not the defaults.
    block.zAngle = 0.0;
    ReadNumber(ctx, object, u"zAngle", block.zAngle);
    block.xyCross = 0.0;
    ReadNumber(ctx, object, u"xyCross", block.xyCross);
    // Signed fields pass through the unsigned word and back: 0xFFFFFFFF becomes -1.
    block.nTransparency = static_cast<i32>(ReadWord(ctx, object, u"nTransparency"));
    block.paramFilter = static_cast<i32>(ReadWord(ctx, object, u"paramFilter"));
    block.paramFilter2 = static_cast<i32>(ReadWord(ctx, object, u"paramFilter2"));
    block.rgbColorParam = ReadWord(ctx, object, u"rgbColorParam");
    // Cleared first, so a record without usable vertices cannot leave an old pointer in the block.
    block.nVertices = 0;
    block.pVertices = nullptr;
    // Not in a scope of its own: the member has to stay held while its data is copied below.
    MemberValue member(ctx, object, u"pVertices");
    if (PLStructuredPointer* pointer = AsStructuredPointer(member.Get())) {
        // One vertex is two floats; a structure of other elements gives
        // no more vertices than its bytes hold.
        u32 available = 0;
        const u8* data = pointer->GetData(available);
        // Three elements of 4 bytes are 12 bytes, which gives 12 / 8 = 1 vertex and not 3, so the
        // copy stays inside the structure.
        const u32 count = std::min(pointer->GetElementCount(), available / 8);
        if (data && count) {
            vertices.resize(2 * size_t{count});
            std::memcpy(vertices.data(), data, size_t{count} * 8);
            block.nVertices = count;
            // Set after the resize, which can move the buffer. nVertices counts pairs: 5 vertices
            // are 10 floats or 40 bytes.
            block.pVertices = vertices.data();
        }
    }
}

void PLSpriteClass::ParameterClass::WriteParameter(PLObject* record, PLContext* ctx,
                                                   const ZGLSprite::Parameter& block) {
    PLObject* object = record ? record->Dereference() : nullptr;
    if (!object)
        return;
    const struct {
        const char16_t* name;
        i64 value;
    } integers[] = {
        {u"nFlags", block.nFlags},
        {u"nSpriteFlags", block.nSpriteFlags},
        {u"nTransparency", static_cast<u32>(block.nTransparency)},
        {u"paramFilter", block.paramFilter},
        {u"paramFilter2", block.paramFilter2},
        {u"rgbColorParam", block.rgbColorParam},
    };
    for (const auto& field : integers)
        NBX_IGNORE_STATUS(object->SetMemberInteger(ctx, field.name, field.value),
                          "a record of another shape is filled as far as it fits");
    {
        // The components are written into the vector the record already has. No vector is made for
        // a record without one, and others holding the same vector see the new values.
        MemberValue dst(ctx, object, u"vDst");
        if (PLObject* vector = dst.Get()) {
            NBX_IGNORE_STATUS(vector->SetMemberNumber(ctx, u"x", block.vDst.x), "skipped");
            NBX_IGNORE_STATUS(vector->SetMemberNumber(ctx, u"y", block.vDst.y), "skipped");
            NBX_IGNORE_STATUS(vector->SetMemberNumber(ctx, u"z", block.vDst.z), "skipped");
        }
    }
    {
        MemberValue center(ctx, object, u"vCenter");
        if (PLObject* vector = center.Get()) {
            NBX_IGNORE_STATUS(vector->SetMemberNumber(ctx, u"x", block.vCenter.x), "skipped");
            NBX_IGNORE_STATUS(vector->SetMemberNumber(ctx, u"y", block.vCenter.y), "skipped");
        }
    }
    {
        MemberValue zoom(ctx, object, u"vZoom");
        if (PLObject* vector = zoom.Get()) {
            NBX_IGNORE_STATUS(vector->SetMemberNumber(ctx, u"x", block.vZoom.x), "skipped");
            NBX_IGNORE_STATUS(vector->SetMemberNumber(ctx, u"y", block.vZoom.y), "skipped");
        }
    }
    NBX_IGNORE_STATUS(object->SetMemberNumber(ctx, u"zAngle", block.zAngle), "skipped");
    NBX_IGNORE_STATUS(object->SetMemberNumber(ctx, u"xyCross", block.xyCross), "skipped");
    PLObject* vertices = nullptr;
    if (block.nVertices && block.pVertices) {
        // The record gets its own copy, so it does not depend on the block's vertex memory
        // afterwards.
        vertices = ctx->NewStructure(u"Vector2D", block.nVertices);
        u32 available = 0;
        PLStructuredPointer* pointer = AsStructuredPointer(vertices);
        u8* data = pointer ? pointer->GetData(available) : nullptr;
        // The size is computed as size_t because a 32-bit product could wrap: 0x20000000 vertices
        // times 8 would give 0 and pass the check.
        if (data && available >= size_t{block.nVertices} * 8)
            std::memcpy(data, block.pVertices, size_t{block.nVertices} * 8);
    } else {
        // A null pointer typed Vector2D replaces vertices left from an earlier write.
        vertices = ctx->NewPointer(nullptr, ctx->FindClass(u"Vector2D"));
    }
    // StoreMember takes over the reference, so it is not released here.
    StoreMember(ctx, object, u"pVertices", vertices);
}

void PLSpriteClass::ParameterClass::DeclareMembers(PLContext* ctx) {
    auto* record = new PLGenericObject(this, kTypeGenericObject);
    const auto integer = [&](const char16_t* name, i64 value) {
        NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, name, value, 0),
                          "a new record takes it");
    };
    const auto member = [&](const char16_t* name, PLObject* value) {
        ctx->ReleaseObject(record->DefineMember(ctx, name, value));
    };
    integer(u"nFlags", 16);
    integer(u"nSpriteFlags", 0);
    // Real vectors are made here because WriteParameter fills existing ones and never creates
    // them.
    member(u"vDst", ctx->NewPointerToObject(u"Vector3D"));
    member(u"vCenter", ctx->NewPointerToObject(u"Vector2D"));
    PLObject* zoom = ctx->NewPointerToObject(u"Vector2D");
    // Zoom starts at 1 in both directions, set while the new vector is still at hand; a failed
    // allocation skips this step.
    if (PLObject* vector = zoom ? zoom->Dereference() : nullptr) {
        NBX_IGNORE_STATUS(vector->SetMemberNumber(ctx, u"x", 1.0), "Vector2D has x");
        NBX_IGNORE_STATUS(vector->SetMemberNumber(ctx, u"y", 1.0), "Vector2D has y");
    }
    member(u"vZoom", zoom);
    member(u"zAngle", ctx->NewNumber(0.0));
    // xyCross starts at 90, yet ReadParameter gives 0 for a record that lacks the member.
    member(u"xyCross", ctx->NewNumber(90.0));
    integer(u"nTransparency", 0);
    integer(u"paramFilter", 0);
    integer(u"paramFilter2", 0);
    integer(u"rgbColorParam", 0);
    member(u"pVertices", ctx->NewPointer(nullptr, ctx->FindClass(u"Vector2D")));
    // Installed last, once the record has its full set of members.
    SetInstanceTemplate(ctx, record);
}

}  // namespace Pellion
