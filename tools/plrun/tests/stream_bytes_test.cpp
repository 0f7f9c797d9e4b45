// Byte arrays that the stream readers fill, through the runner in each of
// its three ways: every byte of a file arrives, those from 0x80 up as the
// byte element's own bits (0x80 reads back as -128, as after an assignment
// of 128 to the element), and writing the array back gives the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "startup/engine_startup.h"
#include "testing/scratch_folder.h"
#include "tools/plrun/plrun.h"

namespace stream_bytes_test {
namespace {

struct Case {
    const char* name;
    const char* body;  // of run(); `path` names a file of the bytes 7F 80 FA
    const char* result;
};

const Case kCases[] = {
    {"InputStreamWhole",
     "var d = new byte[3]; var s = new InputStream(path); var n = s.read(d); s.close();"
     "return \"\" + n + d + (d[1] & 0xFF) + \",\" + (d[2] & 0xFF);",
     "3[127,-128,-6]128,250"},
    {"InputStreamRange",
     "var d = new byte[5]; var s = new InputStream(path); var n = s.read(d, 1, 3); s.close();"
     "return \"\" + n + d;",
     "3[,127,-128,-6]"},
    {"RandomAccessFileWhole",
     "var d = new byte[3]; var f = new RandomAccessFile(path, \"r\"); var n = f.read(d);"
     "f.close(); return \"\" + n + d;",
     "3[127,-128,-6]"},
    {"RandomAccessFileRange",
     "var d = new byte[4]; var f = new RandomAccessFile(path, \"r\"); f.seek(1);"
     "var n = f.read(d, 2, 2); f.close(); return \"\" + n + d;",
     "2[,,-128,-6]"},
    {"WrittenBack",
     "var d = new byte[3]; var f = new RandomAccessFile(path, \"rw\"); f.read(d); f.write(d);"
     "f.write(d, 1, 2); f.seek(3); var t = \"\";"
     "for (int i = 0; i < 5; i++) t += f.readUnsignedByte() + \",\"; f.close(); return t;",
     "127,128,250,128,250,"},
};

std::u16string Widen(const std::string& utf8) {
    std::u16string wide;
    for (unsigned char c : utf8)
        wide.push_back(c);
    return wide;
}

// The path as a script string literal.
std::u16string Literal(const std::u16string& path) {
    std::u16string text = u"\"";
    for (char16_t c : path) {
        if (c == u'\\' || c == u'"')
            text += u'\\';
        text += c;
    }
    return text + u"\"";
}

class StreamBytes : public ::testing::TestWithParam<std::tuple<Case, const char*>> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(nbx::StartEngine()); }
};

TEST_P(StreamBytes, EveryByteArrives) {
    const Case& c = std::get<0>(GetParam());
    const std::string mode = std::get<1>(GetParam());
    nbx_test::ScratchFolder folder(u"nbx_plrun_bytes");
    const std::filesystem::path file = folder.PathOf(u"bytes.bin");
    ASSERT_TRUE(nbx_test::ScratchFolder::WriteFile(file, "\x7F\x80\xFA"));
    const std::u16string script = u"var path = " + Literal(file.u16string()) +
                                  u";\nfunction run() { " + Widen(c.body) +
                                  u" }\nvar result = run();\n";
    std::vector<std::u16string> arguments = {u"--print", u"result", u"--eval", script};
    if (!mode.empty())
        arguments.insert(arguments.begin(), Widen(mode));
    std::string out;
    std::string err;
    EXPECT_EQ(plrun::RunTool(arguments, out, err), 0) << err;
    EXPECT_EQ(out, std::string("result = ") + c.result + "\n");
}

std::string CaseName(const ::testing::TestParamInfo<StreamBytes::ParamType>& info) {
    const std::string mode = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).name) +
           (mode.empty() ? "_interpreted" : "_" + mode.substr(2));
}

INSTANTIATE_TEST_SUITE_P(Readers, StreamBytes,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values("", "--compile", "--jit")),
                         CaseName);

}  // namespace
}  // namespace stream_bytes_test
