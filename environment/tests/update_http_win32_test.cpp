// The update check against a versions file served on loopback over HTTP:
// the packages that apply, the question and the updater's start, and the
// server answers that mean no update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "environment/core/environment.h"
#include "environment/tests/support/comparison_conditions.h"
#include "environment/tests/support/settings_text.h"
#include "environment/update/start_checks.h"
#include "environment/update/version_downloader.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/tests/net_loopback_helpers.h"

namespace {

using net_test::HttpRequest;
using net_test::HttpResponse;
using net_test::HttpServer;

// Loop has a condition that never finishes; it has to be left out without holding up the check or
// taking Pack with it.
const char kVersions[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<versions><package display_name=\"Pack\" condition=\"version &lt; 5\">"
    "<file size=\"1024\"/><file size=\"2047\"/></package>"
    "<package display_name=\"Loop\" condition=\"(function() { while (true) {} })()\"/>"
    "</versions>";

// Cuts each unit to one byte, which keeps the ASCII addresses used here intact.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// Answers every question as told and records it.
class AnsweringUi : public SSystem::SProgressiveUserInterface {
public:
    NBXError Begin() override { return 0; }
    void End() override {}
    NBXError SetCaption(const char16_t*) override { return 0; }
    NBXError SetMessage(const char16_t*) override { return 0; }
    NBXError SetStatus(u32, u32) override { return 0; }
    bool IsCanceled() override { return false; }
    // Always Cancel, so with must_update the check gives 2 without a start of upd.exe, and no
    // launch function has to be installed.
    int Ask(const char16_t* text, const char16_t*, u32) override {
        questions.push_back(text);
        return SSystem::kAnswerCancel;
    }
    std::vector<std::u16string> questions;
};

TEST(UpdateOverHttp, PackagesBelowTheVersionAreOffered) {
    environment_test::ComparisonConditions conditions;
    HttpServer server([](const HttpRequest&) {
        return HttpResponse(200, {{"Content-Type", "text/xml"}}, kVersions);
    });
    const std::string url = Narrow(server.Url("/app/versions.xml"));
    // The condition asks for a version below 5, so 4 is the last that is offered Pack and 5 the
    // first that is not.
    for (int version : {4, 5}) {
        SCOPED_TRACE(version);
        SSystem::SEnvironment environment;
        environment.SetPathVariable(u"CURRENT", u".");
        ASSERT_EQ(environment_test::LoadSettings(
                      environment, "<vantrel><update url=\"" + url + "\" version=\"" +
                                       std::to_string(version) +
                                       "\" cmd=\"upd.exe\" must_update=\"true\"/></vantrel>"),
                  0);
        AnsweringUi ui;
        // Below 5 the package applies: Cancel while the update is required.
        EXPECT_EQ(environment.CheckApplicationUpdate(&ui), version < 5 ? 2 : 0);
        ASSERT_EQ(ui.questions.size(), version < 5 ? 1u : 0u);
        if (version < 5) {
            // Only this part is searched for, as the template puts its own text around the lines;
            // 1024 + 2047 = 3071 bytes make 2 whole kilobytes.
            EXPECT_NE(ui.questions[0].find(u"Pack (2files, 2KB)\n"), std::u16string::npos);
            EXPECT_EQ(ui.questions[0].find(u"Loop"), std::u16string::npos);
        }
    }
    const std::vector<HttpRequest> requests = server.Requests();
    // One request for each of the two versions: the file is fetched even for 5, because its
    // conditions can only be decided once it is read. The size is asserted before the first entry
    // is used.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/app/versions.xml");
}

TEST(UpdateOverHttp, LoadKeepsTheBaseFolder) {
    environment_test::ComparisonConditions conditions;
    HttpServer server([](const HttpRequest&) { return HttpResponse(200, {}, kVersions); });
    ZerovaGL::ZGLVersionDownloader downloader;
    const std::u16string url = server.Url("/app/versions.xml");
    ASSERT_EQ(downloader.Load(url.c_str()), NBX_SUCCESS);
    // The base folder is the address up to and including its last slash, without the file name.
    EXPECT_EQ(Narrow(std::u16string(downloader.GetBaseFolder().GetText())),
              Narrow(server.Url("/app/")));
    SSystem::SPointerArray<SSystem::SXMLDocument> list;
    // For version 1 Pack applies and Loop does not, which leaves one package.
    EXPECT_EQ(downloader.GetNewerPackages(list, 1), 1u);
}

TEST(UpdateOverHttp, ServerFailuresMeanNoUpdate) {
    struct Case {
        int status;
        std::string body;
    };
    // The 404 answer carries a versions file that would be accepted with 200, so the status alone
    // has to reject it; the last body is one byte over the limit.
    const Case cases[] = {
        {404, kVersions},
        {500, ""},
        {200, std::string(ZerovaGL::ZGLVersionDownloader::kMaxDocumentBytes + 1, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The handler refers to c, which outlives the server because the server ends with each
        // pass of the loop.
        HttpServer server([&c](const HttpRequest&) { return HttpResponse(c.status, {}, c.body); });
        ZerovaGL::ZGLVersionDownloader downloader;
        const std::u16string url = server.Url("/versions.xml");
        EXPECT_NE(downloader.Load(url.c_str()), NBX_SUCCESS);
    }
}

}  // namespace
