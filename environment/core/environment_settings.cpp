// The settings document: reset values, the top-level element's children and
// the "display", "vm", "update" and "requirement" elements.
#include <limits>

#include "environment/core/environment.h"
#include "environment/core/feature_words.h"

// Turns the settings document into the environment's state. LoadConfiguration parses a stream, and
// ApplyConfiguration walks the children of the root element and sends each by its tag to a handler
// that fills members or adds openers. Paths are expanded while the handlers run, so path variables
// must be set before loading, and after ResetSettings, which clears them. A default save directory
// and the dynamic environment follow once all children are done.
NBX_IMPLEMENT_CLASS(SSystem::SEnvironment, SSystem::SEnvironmentInterface);

namespace SSystem {

namespace {

bool IsTrue(const SXMLDocument& element, const char16_t* name) {
    const SString* value = element.GetAttribute(name);
    return value && value->CompareWide(u"true") == 0;
}

// A KiB count stored as bytes in a u32: the current value (rounded down to
// whole KiB) when absent, negative or too large to store.
u32 ReadKibibytes(const SXMLDocument& element, const char16_t* name, u32 current) {
    // The smallest i64 is negative, so an absent attribute falls under the same test as a negative
    // one.
    constexpr i64 kAbsent = std::numeric_limits<i64>::min();
    const i64 kib = element.GetAttributeInteger(name, kAbsent);
    // The largest count accepted is 4194303, which gives 4294966272 bytes; one more would be 2^32
    // and wrap to 0. When the current value is kept, 5000 becomes 4096.
    if (kib < 0 || kib > i64{std::numeric_limits<u32>::max() / 1024})
        return current / 1024 * 1024;
    return static_cast<u32>(kib * 1024);
}

}  // namespace

SEnvironment::SEnvironment() {
    ResetSettings();
}

SEnvironment::~SEnvironment() {
    ResetSettings();
}

// Runs from the constructor too, so saveDirectory has to be null or valid before the first call,
// as it is deleted here.
void SEnvironment::ResetSettings() {
    configuration.RemoveContents();
    pathVariables.clear();
    fileOpeners.RemoveAll();
    directoryOpeners.RemoveAll();
    delete saveDirectory;
    saveDirectory = nullptr;
    hasSaveDirectory = false;
    jitCompiler = false;
    jitBoundary = true;
    acceptOtherDir = false;
    // All bits set, the same mask as the word "all" gives. It stays until a "vm" element with the
    // JIT on brings an "x86" list.
    requiredFeatures = ~u64{0};
    maxHeapBlock = kDefaultMaxHeapBlock;
    heapSize = kDefaultHeapSize;
    initStackSize = kDefaultInitStackSize;
    memoryRequirement = 0;
    processorRequirement = 0;
    update = UpdateSettings{};
    dynamicPath = SString();
    dynamicDocument.RemoveContents();
    // Goes with its document. While it is null, LoadDynamicArchive and RememberArchive do nothing.
    dynamicRoot = nullptr;
    localStorage.clear();
    pending.clear();
    downloadRecord.RemoveContents();
}

int SEnvironment::LoadConfiguration(SFileInterface* stream, SParserErrorInterface* tracer) {
    // Whatever was read is applied whether or not the parser reports an error, and its result is
    // handed back unchanged. Without a tracer the document itself receives the errors.
    const int result = configuration.Read(stream, tracer ? tracer : &configuration);
    ApplyConfiguration(configuration);
    return result;
}

void SEnvironment::ApplyConfiguration(SXMLDocument& document) {
    // "script" wins when both roots are present; the two are not merged.
    SXMLDocument* root = document.GetChildByTag(u"script");
    if (!root)
        root = document.GetChildByTag(u"vantrel");
    if (!root)
        return;
    using Handler = void (SEnvironment::*)(SXMLDocument&);
    static constexpr struct {
        const char16_t* tag;
        Handler handler;
    } kHandlers[] = {
        {u"save_dir", &SEnvironment::OnSaveDirElement},
        {u"file", &SEnvironment::OnFileElement},
        {u"archive", &SEnvironment::OnArchiveElement},
        {u"display", &SEnvironment::OnDisplayElement},
        {u"vm", &SEnvironment::OnVmElement},
        {u"update", &SEnvironment::OnUpdateElement},
        {u"requirement", &SEnvironment::OnRequirementElement},
    };
    // Children are handled in document order, and a repeated element runs its handler again: a
    // second "file" adds another opener, while a second "display" overwrites the caption.
    for (u32 i = 0; i < root->GetChildCount(); ++i) {
        SXMLDocument* child = root->GetChildAt(i);
        if (!child || child->GetKind() != SXMLDocument::typeElement)
            continue;
        // A tag not in the table keeps this handler, which does nothing, so unknown elements are
        // skipped without an error.
        Handler handler = &SEnvironment::OnUnknownElement;
        for (const auto& entry : kHandlers) {
            if (child->GetTag().CompareWide(entry.tag) == 0) {
                handler = entry.handler;
                break;
            }
        }
        (this->*handler)(*child);
    }
    // Tested after the loop, so the current folder is used only when no "save_dir" element gave an
    // opener.
    if (!saveDirectory) {
        SString current(u"$(CURRENT)");
        ExpandPathVariables(current);
        saveDirectory = CreateDirectoryOpener(current.GetText(), false, -1);
        hasSaveDirectory = saveDirectory != nullptr;
    }
    // Only an opener of this class has a base path from which folders can be created.
    if (auto* folder = nbxCast<SOffsetFileOpener>(saveDirectory)) {
        SArray<unsigned char> ansi;
        nbxDebugTrace("create save directory '%s'\n", folder->GetBasePath().ToAnsi(ansi));
        // An existing folder makes the last step fail; that is expected.
        (void)CreateDirectories(folder->GetBasePath().GetText());
    }
    LoadDynamicEnvironment(*root);
}

void SEnvironment::OnDisplayElement(SXMLDocument& element) {
    element.GetAttributeString(caption, u"caption", u"");
}

void SEnvironment::OnVmElement(SXMLDocument& element) {
    // The two flags treat absence differently: a "vm" element without "jit_compiler" turns the JIT
    // on, while one without "jit_boundary" turns the boundary off.
    jitCompiler = !element.GetAttribute(u"jit_compiler") || IsTrue(element, u"jit_compiler");
    jitBoundary = IsTrue(element, u"jit_boundary");
    // Stored as given, not in KiB like the two sizes below. A value outside u32 keeps the current
    // one.
    const i64 block = element.GetAttributeInteger(u"max_heap_block", maxHeapBlock);
    if (block >= 0 && block <= i64{std::numeric_limits<u32>::max()})
        maxHeapBlock = static_cast<u32>(block);
    heapSize = ReadKibibytes(element, u"heap_size", heapSize);
    initStackSize = ReadKibibytes(element, u"init_stack_size", initStackSize);
    if (jitCompiler) {
        // An absent list leaves the mask as it was. A present list replaces it, so one with no
        // known word gives 0.
        if (const SString* words = element.GetAttribute(u"x86"))
            requiredFeatures = ReadFeatureWords(words->GetText(), kJitFeatureWords);
    }
}

void SEnvironment::OnUpdateElement(SXMLDocument& element) {
    update.currentVersion = element.GetAttributeInteger(u"version", 0);
    element.GetAttributeString(update.url, u"url", u"");
    update.configured = update.url.GetLength() != 0;
    update.autoCheck = IsTrue(element, u"auto_check");
    update.noConfirm = IsTrue(element, u"no_confirm");
    update.mustUpdate = IsTrue(element, u"must_update");
    SString command;
    element.GetAttributeString(command, u"cmd", u"");
    const SString version(update.currentVersion, 0, 10);
    const SString::ReplacePair pairs[] = {{u"%(url)", update.url.GetText()},
                                          {u"%(version)", version.GetText()}};
    // The address goes in unexpanded and both texts are expanded afterwards. With the url
    // "$(CURRENT)/a" and version 7, "up %(url) %(version)" first becomes "up $(CURRENT)/a 7", and
    // then the variable is replaced.
    update.commandLine = command.ReplaceByTable(pairs, 2);
    ExpandPathVariables(update.url);
    ExpandPathVariables(update.commandLine);
}

void SEnvironment::OnRequirementElement(SXMLDocument& element) {
    const i64 memory = element.GetAttributeInteger(u"memory", 0);
    // Out of range counts as no requirement: 5000000000 does not fit a u32 and gives 0.
    memoryRequirement = memory >= 0 && memory <= i64{std::numeric_limits<u32>::max()}
                            ? static_cast<u32>(memory)
                            : 0;
    // Unlike the memory value, this keeps its earlier content when the attribute is absent.
    if (const SString* words = element.GetAttribute(u"cpu_features"))
        processorRequirement =
            static_cast<u32>(ReadFeatureWords(words->GetText(), kRequirementFeatureWords));
}

void SEnvironment::OnUnknownElement(SXMLDocument&) {}

}  // namespace SSystem
