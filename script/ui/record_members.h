// Reading and writing the members of script records (plain data objects
// and structures) that mirror engine records: a member that is missing or
// does not convert keeps the record's value, a field narrower than 64 bits
// takes the low bits, and a store into a member the object lacks is
// skipped without an exception.
#pragma once

#include "script/core/context.h"
#include "script/core/pl_object.h"

namespace Pellion {

// The integer of the named member (behind a reference); false, `out`
// unchanged, when the member is missing or has no integer form.
inline bool MemberInteger(PLContext* ctx, PLObject* object, PLName name, i64& out) {
    PLObject* member = object->FindMember(ctx, name);
    PLObject* target = member ? member->Dereference() : nullptr;
    i64 value = 0;
    const bool read = target && target->GetInteger(value);
    ctx->ReleaseObject(member);
    if (read)
        out = value;
    return read;
}

// A record field from the member: its low bits, or unchanged.
template <class Field>
void ReadField(PLContext* ctx, PLObject* object, PLName name, Field& field) {
    i64 value = 0;
    if (MemberInteger(ctx, object, name, value))
        field = static_cast<Field>(value);
}

// A floating-point record field from the member's number, narrowed to the
// field's type; unchanged when the member is missing or has no number.
template <class Field>
void ReadNumberField(PLContext* ctx, PLObject* object, PLName name, Field& field) {
    PLObject* member = object->FindMember(ctx, name);
    PLObject* target = member ? member->Dereference() : nullptr;
    double value = 0;
    if (target && target->GetNumber(value))
        field = static_cast<Field>(value);
    ctx->ReleaseObject(member);
}

// A record field into the member: unsigned fields zero-extended, signed
// ones sign-extended.
template <class Field>
void WriteField(PLContext* ctx, PLObject* object, PLName name, Field field) {
    NBX_IGNORE_STATUS(object->SetMemberInteger(ctx, name, static_cast<i64>(field)),
                      "a member the object lacks is skipped");
}

// The value of a member that holds a record of its own ("Rect", "Point",
// "FontStyle"), with one reference for the holder's lifetime, and the
// object behind it; Get() is null when the member is missing.
class RecordMember {
public:
    RecordMember(PLContext* ctx, PLObject* object, PLName name)
        : ctx_(ctx), member_(object->FindMember(ctx, name)) {}
    ~RecordMember() { ctx_->ReleaseObject(member_); }
    RecordMember(const RecordMember&) = delete;
    RecordMember& operator=(const RecordMember&) = delete;

    PLObject* Get() const { return member_ ? member_->Dereference() : nullptr; }

private:
    PLContext* ctx_;
    PLObject* member_;
};

}  // namespace Pellion
