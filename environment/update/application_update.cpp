// SEnvironment::CheckApplicationUpdate: asks the update server's versions
// file for packages newer than this version and, when the user agrees,
// starts the updater named by the settings.
#include <string>

#include "base/system/processor.h"
#include "environment/core/environment.h"
#include "environment/update/start_checks.h"
#include "environment/update/version_downloader.h"
#include "runtime/system/platform_utilities.h"

namespace SSystem {

namespace {

// The question's text: the template with "%(0)" replaced by the lines and
// each "\n" pair of characters by a line feed.
SString QuestionText(const SString& templateText, const char16_t* replacement) {
    SString::ReplacePair pairs[] = {{u"%(0)", replacement}, {u"\\n", u"\n"}};
    SString::SortReplaceTable(pairs, 2);
    return templateText.ReplaceByTable(pairs, 2);
}

SString FormatUpdatePackageLines(ZerovaGL::ZGLVersionDownloader& downloader,
                                 const SPointerArray<SXMLDocument>& packages) {
    std::u16string lines;
    for (u32 i = 0; i < packages.GetLength(); ++i) {
        ZerovaGL::ZGLVersionDownloader::VersionInfo info;
        (void)downloader.ReadVersionInfo(info, *packages.GetAt(i));
        SString line;
        (void)line.Format(u"%s (%dfiles, %dKB)\n", info.displayName.GetText(),
                          static_cast<int>(info.fileCount),
                          static_cast<int>(info.totalBytes / 1024));
        lines.append(line.GetText(), line.GetLength());
    }
    return SString(lines.c_str());
}

}  // namespace

int SEnvironment::CheckApplicationUpdate(SProgressiveUserInterface* ui) {
    if (!ui)
        ui = this;
    if (!update.configured)
        return 0;
    ZerovaGL::ZGLVersionDownloader downloader;
    if (downloader.Load(update.url.GetText()) != NBX_SUCCESS)
        return 0;
    SPointerArray<SXMLDocument> packages;
    if (downloader.GetNewerPackages(packages, update.currentVersion) == 0)
        return 0;
    if (!update.noConfirm) {
        const SString lines = FormatUpdatePackageLines(downloader, packages);
        SString templateText;
        GetText(templateText, kConfirmUpdateId, kConfirmUpdateText);
        const SString question = QuestionText(templateText, lines.GetText());
        if (ui->Ask(question.GetText(), caption.GetText(), kMessageOkCancel) != kAnswerOk)
            return update.mustUpdate ? 2 : 0;
    }
    const UpdaterCommand command = SplitUpdaterCommandLine(update.commandLine);
    const NBXError launched =
        LaunchUpdater(command.program, command.hasParameters ? &command.parameters : nullptr);
    return launched == NBX_SUCCESS ? 2 : 0;
}

int SEnvironment::CheckRequirements() {
    if (memoryRequirement) {
        SMemoryStatus status{};
        GetMemoryStatus(&status);
        const u64 available =
            status.availableVirtual ? status.availableVirtual : status.availablePhysical;
        if (available && available / 1048576 < memoryRequirement) {
            SString templateText;
            GetText(templateText, kConfirmMemoryId, kConfirmMemoryText);
            const SString amount(static_cast<i64>(memoryRequirement), 0, 10);
            if (!AskStartQuestion(QuestionText(templateText, amount.GetText()), caption))
                return 1;
        }
    }
    // SSE2 meets saturation, simd64 and simd128 besides float; without it
    // only float (and the bit that stands for SSE2 itself) is met.
    const u32 features = GetProcessorFeatures() & vksGetEnabledProcessorType();
    const u32 met = (features & NBX_CPU_SSE2) ? 0x73u : 0x11u;
    if (processorRequirement & ~met) {
        // This text is shown as it is.
        SString text;
        GetText(text, kConfirmFeaturesId, kConfirmFeaturesText);
        if (!AskStartQuestion(text, caption))
            return 1;
    }
    return 0;
}

}  // namespace SSystem
