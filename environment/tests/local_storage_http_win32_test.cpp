// Local storage downloads over real HTTP (WinINet) from a server on
// loopback that the test starts: the file information, then the file,
// brought in and mounted; a server that has no information fails the entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/checksum/crc32.h"
#include "codec/tests/zgl_archive_file_fixtures.h"
#include "environment/core/environment.h"
#include "environment/tests/support/scripted_ui.h"
#include "environment/tests/support/settings_text.h"
#include "runtime/tests/net_loopback_helpers.h"
#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

using QuietUi = environment_test::ScriptedUi;

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += static_cast<char>(c);  // loopback addresses are ASCII
    return out;
}

TEST(LocalStorageHttp, DownloadFollowsTheServersFileInformation) {
    zgl_test::FileItem item;
    item.name = u"hello.txt";
    const std::string text = "over http";
    item.data.assign(text.begin(), text.end());
    zgl_test::DirTree tree;
    tree.files = {item};
    const std::vector<u8> bytes = zgl_test::WriteTree(tree, u"");
    // The server's handler captures archive and crc by reference and runs while downloads are in
    // progress, so both are declared before the server and outlive it.
    const std::string archive(bytes.begin(), bytes.end());
    char crc[16];
    std::snprintf(crc, sizeof crc, "%X",
                  ZerovaCL::CRC32Context::Calculate(bytes.data(), bytes.size()));

    net_test::HttpServer server([&](const net_test::HttpRequest& request) {
        // The information names "data/a.zgl", which counts from the folder of the information
        // itself. For /files/info.xml that gives /files/data/a.zgl, the second address answered
        // here; any other target gets a 404.
        if (request.target == "/files/info.xml")
            return net_test::HttpResponse(200, {{"Content-Type", "text/xml"}},
                                          std::string("<file path=\"data/a.zgl\" crc=\"") + crc +
                                              "\" size=\"" + std::to_string(archive.size()) +
                                              "\"/>");
        if (request.target == "/files/data/a.zgl")
            return net_test::HttpResponse(200, {}, archive);
        return net_test::HttpResponse(404, {}, "missing");
    });
    const nbx_test::ScratchFolder scratch(u"nbx_local_http");
    const fs::path& dir = scratch.Folder();
    fs::create_directories(dir / "save");

    // Both passes use the same save directory, so the failing address goes first. The other way
    // round, the copy and record left by the good pass would already be there when the failing one
    // starts.
    for (const char* info : {"/files/none.xml", "/files/info.xml"}) {
        SCOPED_TRACE(info);
        SSystem::SEnvironment environment;
        environment.SetPathVariable(u"DIR", dir.u16string().c_str());
        // The environment is local to the loop body, so it is made current just for this pass and
        // taken back at the end, before it is destroyed.
        SSystem::SetCurrentEnvironment(&environment);
        ASSERT_EQ(environment_test::LoadSettings(
                      environment,
                      "<vantrel><save_dir path=\"$(DIR)/save\"/><archive id=\"a\" "
                      "path=\"a.zgl\" download=\"" +
                          Utf8(server.Url(info)) + "\"/></vantrel>"),
                  0);
        QuietUi ui;
        const bool served = std::string(info) == "/files/info.xml";
        // With true as the first argument no confirmation is asked. A served pass therefore leaves
        // ui.asked empty, and the failing pass leaves one entry, its error message.
        EXPECT_EQ(environment.PrepareLocalStorage(true, &ui), served ? 0 : 1);
        SSystem::SFileInterface* file =
            environment.OpenFile(u"hello.txt", SSystem::SEnvironment::kOpenRead);
        EXPECT_EQ(file != nullptr, served);
        delete file;
        EXPECT_EQ(ui.asked.size(), served ? 0u : 1u);
        SSystem::SetCurrentEnvironment(nullptr);
    }
}

}  // namespace
