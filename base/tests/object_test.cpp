/*
 * Tests the class records and the error texts. Kind checks and casts follow an object's chain of
 * static NBXClassInfo records and compare addresses, while an NBXError holds either a small code
 * or the address of a text. Derived and Unrelated are siblings under NBXObject, so a cast from one
 * to the other must fail.
 */
#include "base/object/object.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class Derived : public NBXObject {
    NBX_DECLARE_CLASS()
};
NBX_IMPLEMENT_CLASS(Derived, NBXObject);

class Unrelated : public NBXObject {
    NBX_DECLARE_CLASS()
};
NBX_IMPLEMENT_CLASS(Unrelated, NBXObject);

TEST(ObjectTest, RootRecordMatchesEveryObject) {
    NBXObject root;
    Derived derived;
    EXPECT_TRUE(root.IsKindOf(&NBXObject::classInfo));
    EXPECT_TRUE(derived.IsKindOf(&NBXObject::classInfo));
    EXPECT_EQ(derived.DynamicCast(&NBXObject::classInfo), &derived);
    EXPECT_STREQ(root.GetClassName(), "NBXObject");
    // Both links of the root are null, which marks the end of the chain.
    EXPECT_EQ(root.GetClassInfo()->base, nullptr);
    EXPECT_EQ(root.GetClassInfo()->secondBase, nullptr);
}

TEST(ObjectTest, RecordsCompareByAddressNotName) {
    Derived derived;
    EXPECT_STREQ(derived.GetClassName(), "Derived");
    EXPECT_TRUE(derived.IsKindOf(&Derived::classInfo));
    EXPECT_FALSE(derived.IsKindOf(&Unrelated::classInfo));
    EXPECT_EQ(derived.DynamicCast(&Unrelated::classInfo), nullptr);
    // The chain ends in null, yet asking for a null record must not count as a match.
    EXPECT_EQ(derived.DynamicCast(nullptr), nullptr);
    EXPECT_FALSE(derived.IsKindOf(nullptr));
    // A record with the same name text is still a different class.
    static const NBXClassInfo impostor = {"Derived", &NBXObject::classInfo, nullptr};
    EXPECT_FALSE(derived.IsKindOf(&impostor));
    NBXObject* asRoot = &derived;
    EXPECT_EQ(nbxCast<Derived>(asRoot), &derived);
    EXPECT_EQ(nbxCast<Unrelated>(asRoot), nullptr);
}

TEST(ObjectTest, ObjectsComeFromTheLibraryHeap) {
    Derived* d = new Derived;
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->GetClassName(), "Derived");
    delete d;
}

TEST(ErrorMessageTest, FixedCodesAndTexts) {
    struct Case {
        NBXError code;
        const char* text;
    } cases[] = {
        {0, "関数は成功しました。"},         {1, "関数は失敗しました。"},
        {2, "処理が中断されました。"},       {3, "不正なパラメータが指定されました。"},
        {4, "関数はタイムアウトしました。"}, {5, "処理がペンディング状態です。"},
        {6, "処理は継続中です。"},           {-1, "未対応の機能を利用しようとしました。"},
        {7, "未知のエラーコードです。"},     {0xFFFF, "未知のエラーコードです。"},
    };
    // 7 and 0xFFFF have no text of their own and share the fallback, while -1 is a real code.
    for (const Case& c : cases)
        EXPECT_STREQ(nbxGetErrorMessage(c.code), c.text) << c.code;
}

TEST(ErrorMessageTest, TextAddressesComeBackUnchanged) {
    static const char own[] = "独自のメッセージ";
    NBXError error = nbxErrorFromText(own);
    // Compares the pointers and not the characters, so a copy of the text would fail.
    EXPECT_EQ(nbxGetErrorMessage(error), own);
    // A pointer-sized code keeps addresses above 4 GiB whole.
    NBXError high = static_cast<NBXError>(0x123456789000LL);
    // Cut to 32 bits, this would come back as 0x56789000. The address is made up, so it is
    // compared as a number and not read.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(nbxGetErrorMessage(high)), high);
    // Unlike -1, -2 is no code and comes back as an address.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(nbxGetErrorMessage(-2)), -2);
}

}  // namespace
