// A method whose native checks its own arguments' classes (as the methods
// that read a stream do) takes an argument of any class the count allows:
// the overload is the same whether the call is chosen as the script is
// compiled or as it runs, the calling function still compiles, and the
// native sees what was passed. A method without that flag still refuses
// an argument of the wrong class.
#include <gtest/gtest.h>

#include <string>

#include "script/builtins/number.h"
#include "script/compiler/tests/support/three_way_world.h"
#include "testing/scratch_folder.h"

namespace native_arguments_test {
namespace {

using three_way::Way;
using three_way::World;

// count * 10, plus 1 when the first argument is a text.
Pellion::PLObject* Inspect(Pellion::PLContext* ctx, std::uintptr_t, Pellion::PLObject*,
                           Pellion::PLObject** arguments, u32 count) {
    Pellion::PLObject* first = count > 0 && arguments[0] ? arguments[0]->Dereference() : nullptr;
    return ctx->NewInteger(count * 10 + (first && first->IsString() ? 1 : 0),
                           Pellion::kIntegerInt64);
}

constexpr const char* kScript =
    "class Reader { }\n"
    "function run() {\n"
    "    Reader r = new Reader();\n"
    "    return \"\" + r.take(\"text\") + \",\" + r.take(5, true) + \",\" + r.take(null) +\n"
    "           \",\" + r.take(new InputStream(path));\n"
    "}\n"
    "function loose(v) { return v.take(\"text\"); }\n"
    "function strict() { Reader r = new Reader(); return r.strict(\"text\"); }\n";

class NativeArguments : public ::testing::TestWithParam<Way> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(SSystem::InitializeRuntime()); }
};

TEST_P(NativeArguments, TheNativeSeesEveryClassAndTheCallerCompiles) {
    World world(GetParam());
    nbx_test::ScratchFolder folder(u"nbx_native_arguments");
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(folder.PathOf(u"in.bin"), "x"));
    std::string path;
    for (char c : folder.PathOf(u"in.bin").string()) {
        if (c == '\\' || c == '"')
            path += '\\';
        path += c;
    }
    ASSERT_TRUE(world.Load(("var path = \"" + path + "\";\n" + kScript).c_str(), "native_args"));
    Pellion::PLContext* ctx = world.Ctx();
    Pellion::PLClass* reader = world.machine->FindClass(Pellion::PLName(u"Reader"));
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader->DeclareMethod(ctx, nullptr, Pellion::PLName(u"take"), u"int",
                                    u"InputStream is, boolean flag = false", Inspect,
                                    Pellion::kNativeChecksArguments),
              nullptr);
    ASSERT_NE(reader->DeclareMethod(ctx, nullptr, Pellion::PLName(u"strict"), u"int",
                                    u"InputStream is", Inspect, 0),
              nullptr);
    EXPECT_EQ(world.Call("run()"), "11,20,10,10");
    EXPECT_EQ(world.Call("loose(new Reader())"), "11");
    EXPECT_EQ(world.Call("strict()"),
              "null | 関数の呼び出しで引数がプロトタイプに一致しません @ 9");
    if (GetParam() != Way::kInterpreted) {
        EXPECT_TRUE(world.IsCompiled("run"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, NativeArguments,
                         ::testing::Values(Way::kInterpreted, Way::kCompiled, Way::kJit),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             return std::string(three_way::WayName(info.param));
                         });

}  // namespace
}  // namespace native_arguments_test
