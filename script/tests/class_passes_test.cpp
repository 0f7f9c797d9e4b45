// The optional class groups: which classes exist for which set-up flags,
// the registration places offered to the class libraries above this one,
// and the this-checks of engine-backed classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/system/stream_classes.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

struct GroupCase {
    const char16_t* name;
    unsigned needs;  // every bit must be set
};

const GroupCase kGroupClasses[] = {
    {u"StringParser", 0x2},
    {u"Window", 0x2},
    {u"File", 0x1},
    {u"InputStream", 0x1},
    {u"OutputStream", 0x1},
    {u"RandomAccessFile", 0x1},
    {u"SmartBufferFile", 0x2},
    {u"Encrypt32OutputStream", 0x4},
    {u"Decrypt32InputStream", 0x4},
    {u"EncryptRSA96OutputStream", 0x4},
    {u"DecryptRSA96InputStream", 0x4},
    {u"Point", 0x10},
};

TEST(ScriptClassGroups, EachClassExistsExactlyForItsFlags) {
    for (unsigned flags : {0x0u, 0x1u, 0x3u, 0x5u, 0x7u, 0x10u, 0x13u, 0x7Fu}) {
        ScriptMachine machine(flags);
        for (const GroupCase& c : kGroupClasses) {
            Pellion::PLClass* cls = machine.Context()->FindClass(c.name);
            EXPECT_EQ(cls != nullptr, (flags & c.needs) == c.needs)
                << script_test::Utf8(c.name, std::char_traits<char16_t>::length(c.name))
                << " flags " << flags;
        }
    }
}

// Derived classes find their super classes initialised in an earlier pass.
TEST(ScriptClassGroups, DerivedClassesGetTheirSuperClasses) {
    ScriptMachine machine(0x7);
    const struct {
        const char16_t* name;
        const char16_t* super;
    } derived[] = {
        {u"SmartBufferFile", u"RandomAccessFile"},      {u"Encrypt32OutputStream", u"OutputStream"},
        {u"EncryptRSA96OutputStream", u"OutputStream"}, {u"Decrypt32InputStream", u"InputStream"},
        {u"DecryptRSA96InputStream", u"InputStream"},
    };
    for (const auto& d : derived) {
        Pellion::PLClass* cls = machine.Context()->FindClass(d.name);
        ASSERT_NE(cls, nullptr);
        ASSERT_NE(cls->GetSuperClass(), nullptr);
        EXPECT_EQ(cls->GetSuperClass(), machine.Context()->FindClass(d.super));
        EXPECT_TRUE(cls->GetDeclarationFailure().IsNull());
    }
}

// What a class library's registrar sees: the places of each pass, visited
// only when the flags hold all their bits, in registration order.
std::vector<Pellion::PLClassSlot>* recordedSlots = nullptr;

void RecordSlot(Pellion::PLMachineServices&, Pellion::PLClassSlot slot, Pellion::PLClass*) {
    if (recordedSlots)
        recordedSlots->push_back(slot);
}

TEST(ScriptClassGroups, RegistrarsVisitThePlacesOfTheSetFlags) {
    using Slot = Pellion::PLClassSlot;
    ASSERT_TRUE(Pellion::AddClassRegistrar(RecordSlot));
    ASSERT_TRUE(Pellion::AddClassRegistrar(RecordSlot));  // once only
    const struct {
        unsigned flags;
        std::vector<Slot> slots;
    } cases[] = {
        {0x0, {}},
        {0x3, {Slot::kPass1Text, Slot::kPass1System, Slot::kPass2Text}},
        {0x8, {Slot::kPass2Media}},
        {0x10, {Slot::kPass2Graphics}},
        {0x40, {}},
        {0x50, {Slot::kPass2Graphics, Slot::kPass2Sprite, Slot::kPass3Sprite, Slot::kPass4Sprite}},
        {0x30, {Slot::kPass2Graphics, Slot::kPass3Model}},
    };
    for (const auto& c : cases) {
        std::vector<Slot> seen;
        recordedSlots = &seen;
        { ScriptMachine machine(c.flags); }
        recordedSlots = nullptr;
        EXPECT_EQ(seen, c.slots) << "flags " << c.flags;
    }
}

// A wrong `this` raises the class's message; one already pending stays,
// with its position.
TEST(ScriptClassGroups, ThisCheckKeepsTheFirstException) {
    ScriptMachine machine(0x3);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* text = ctx->NewString(u"not a stream");
    const auto call = [&](const char16_t* cls, const char16_t* member) {
        Pellion::PLObject* result =
            ctx->CallClassMethod(text, ctx->FindClass(cls), member, nullptr, 0, false, nullptr);
        EXPECT_EQ(result, nullptr);
    };
    call(u"RandomAccessFile", u"length");
    Pellion::PLObject* first = ctx->GetPendingException();
    ASSERT_NE(first, nullptr);
    call(u"InputStream", u"readInt");
    EXPECT_EQ(ctx->GetPendingException(), first);
    SSystem::SString message;
    ASSERT_TRUE(first->ToString(message));
    EXPECT_EQ(script_test::Utf8(message), "this が RandomAccessFile ではありません");
    ctx->ClearException();
    EXPECT_EQ(Pellion::PLInputStreamClass::CastThis(ctx, text), nullptr);
    ASSERT_NE(ctx->GetPendingException(), nullptr);
    ASSERT_TRUE(ctx->GetPendingException()->ToString(message));
    EXPECT_EQ(script_test::Utf8(message), "this が InputStream ではありません");
    ctx->ClearException();
    ctx->ReleaseObject(text);
}

// Methods without the const flag are refused through a constant `this`.
TEST(ScriptClassGroups, NonConstMethodThroughConstantThis) {
    ScriptMachine machine(0x3);
    const auto outcome =
        machine.Run("const SmartBufferFile m = new SmartBufferFile();\nvar x = m.length();");
    ASSERT_TRUE(outcome.parsed);
    EXPECT_EQ(outcome.exception, "const ポインタから非 const な関数を呼び出しています");
    EXPECT_EQ(outcome.exceptionLine, 2);
}

}  // namespace
