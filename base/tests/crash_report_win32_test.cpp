/*
 * Checks how an unhandled Windows exception becomes one of three outcomes: resume, pass on, or end
 * the process. The first tests hand made-up exception records and register contexts straight to
 * the decision function, with a scripted user interface in place of message boxes. The fixture
 * tests then raise real breakpoints and a single step through the installed filter, and the death
 * tests write to a bad address in a child process. Answers must be queued before the exception
 * occurs, because the script is consumed box by box. The registered user interface and the two
 * exception counters are process-wide, so the fixture sets them anew for its tests.
 */
#include "base/system/crash_report_win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/platform/wide_cast.h"
#include "base/system/library.h"
#include "base/tests/guarded_page.h"
#include "testing/memory_file_object.h"
#include "testing/scratch_folder.h"

namespace {

using nbx::platform::MessageButtons;
using nbx::platform::MessageResult;

// Answers from a script and records what was asked.
class ScriptedUi : public NBXCrashReportUi {
public:
    // Taken from the front, one per box, so the order here is the order in which the boxes appear.
    std::deque<MessageResult> answers;
    // False plays a user who cancels the file dialog, while openFails plays a log file that cannot
    // be created.
    bool giveFileName = true;
    bool openFails = false;
    std::vector<std::pair<std::string, MessageButtons>> asked;
    std::vector<std::u16string> opened;
    int closed = 0;
    // Handed out by address from OpenLogFile and still owned here, so its text can be compared
    // after the log has been closed.
    nbx_test::MemoryFileObject log;

    MessageResult Ask(const char* text, MessageButtons buttons) override {
        asked.emplace_back(text, buttons);
        // A script that has run out answers Cancel, so an unexpected extra box neither blocks nor
        // reads an empty queue, yet still shows up in asked.
        if (answers.empty())
            return MessageResult::Cancel;
        MessageResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool AskLogFileName(std::u16string& path) override {
        if (!giveFileName)
            return false;
        path = u"C:\\crash.log";
        return true;
    }
    NBXFileObject* OpenLogFile(const std::u16string& path) override {
        // Recorded before the result is chosen, so a failed attempt is listed too.
        opened.push_back(path);
        return openFails ? nullptr : &log;
    }
    void CloseLogFile(NBXFileObject* file) override {
        // Only the object handed out may come back; closing a null pointer after a failed open
        // would fail here.
        EXPECT_EQ(file, &log);
        ++closed;
    }
    std::string ModulePath() override { return "C:\\game\\game.exe"; }
};

struct Fault {
    EXCEPTION_RECORD record = {};
    CONTEXT context = {};
    // The record and the context start out with the same address, as they do for a fault at the
    // current instruction. The remaining fields stay zero.
    explicit Fault(DWORD code, void* address = reinterpret_cast<void*>(0x401000)) {
        record.ExceptionCode = code;
        record.ExceptionAddress = address;
        context.Rip = reinterpret_cast<DWORD64>(address);
        context.Rsp = 0x1000;
        context.SegCs = 0x33;
        // The trap flag, 0x100, is clear in this value; the single-step test sets it by using
        // 0x346.
        context.EFlags = 0x246;
    }
};

// Each register gets a value of its own, so two swapped fields in the conversion cannot cancel
// out.
TEST(CrashReportFilterTest, ContextRegistersReachTheReport) {
    Fault f(0xC0000005);
    CONTEXT& c = f.context;
    // Differs from the record's 0x401000 on purpose: the address must come from the record and rip
    // from the context.
    c.Rip = 0x1111;
    c.Rsp = 0x2222;
    c.Rax = 1;
    c.Rbx = 2;
    c.Rcx = 3;
    c.Rdx = 4;
    c.Rsi = 5;
    c.Rdi = 6;
    c.Rbp = 7;
    c.R8 = 8;
    c.R9 = 9;
    c.R10 = 10;
    c.R11 = 11;
    c.R12 = 12;
    c.R13 = 13;
    c.R14 = 14;
    c.R15 = 15;
    c.SegCs = 0x33;
    c.SegDs = 0x2B;
    c.SegEs = 0x2C;
    c.SegFs = 0x53;
    c.SegGs = 0x2D;
    c.SegSs = 0x2E;
    const NBXFaultInfo i = nbxFaultInfoFromContext(f.record, c, 77);
    EXPECT_EQ(i.code, 0xC0000005u);
    EXPECT_EQ(i.threadId, 77u);
    EXPECT_EQ(i.address, 0x401000u);
    // Both arrays list the registers in the same order. A new register needs an entry in each and
    // a higher loop bound than 17.
    const u64 got[] = {i.rip, i.rsp, i.rax, i.rbx, i.rcx, i.rdx, i.rsi, i.rdi, i.rbp,
                       i.r8,  i.r9,  i.r10, i.r11, i.r12, i.r13, i.r14, i.r15};
    const u64 want[] = {0x1111, 0x2222, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int k = 0; k < 17; ++k)
        EXPECT_EQ(got[k], want[k]) << k;
    EXPECT_EQ(i.cs, 0x33);
    EXPECT_EQ(i.ds, 0x2B);
    EXPECT_EQ(i.es, 0x2C);
    EXPECT_EQ(i.fs, 0x53);
    EXPECT_EQ(i.gs, 0x2D);
    EXPECT_EQ(i.ss, 0x2E);
}

TEST(CrashReportFilterTest, SingleStepClearsTheTrapFlagAndResumes) {
    Fault f(0x80000004);
    f.context.EFlags = 0x346;
    ScriptedUi ui;
    EXPECT_EQ(nbxDecideUnhandledException(f.record, f.context, ui),
              NBXFilterAction::ContinueExecution);
    // 0x346 less the trap flag 0x100 gives 0x246. Leaving the flag set would trap again after the
    // next instruction, and the other flags belong to the interrupted code.
    EXPECT_EQ(f.context.EFlags, 0x246u);
    EXPECT_TRUE(ui.asked.empty());
}

TEST(CrashReportFilterTest, BreakpointAnsweredYesStepsOverTheInstruction) {
    GuardedPage page;
    ASSERT_TRUE(page.Ok());
    // The last four bytes before the guarded part: code can be written and read, while page.End()
    // is the first address that cannot.
    unsigned char* code = page.End() - 4;
    const struct {
        unsigned char* rip;
        unsigned char byte;
        MessageResult answer;
        NBXFilterAction action;
        std::ptrdiff_t step;
    } cases[] = {
        {code, 0xCC, MessageResult::Yes, NBXFilterAction::ContinueExecution, 1},
        {code, 0x90, MessageResult::Yes, NBXFilterAction::ContinueExecution, 0},
        {page.End(), 0, MessageResult::Yes, NBXFilterAction::ContinueExecution, 0},  // unreadable
        {code, 0xCC, MessageResult::No, NBXFilterAction::ContinueSearch, 0},
    };
    for (const auto& c : cases) {
        // Writing at page.End() would fault in the test itself.
        if (c.rip != page.End())
            *c.rip = c.byte;
        Fault f(0x80000003, c.rip);
        ScriptedUi ui;
        ui.answers = {c.answer};
        EXPECT_EQ(nbxDecideUnhandledException(f.record, f.context, ui), c.action);
        // An int3 is the single byte 0xCC, and Rip still points at it, so resuming needs a step of
        // 1 or the same breakpoint hits again. With 0x90 there, or an unreadable byte, Rip must
        // stay, since moving it could land inside an instruction.
        EXPECT_EQ(f.context.Rip, reinterpret_cast<DWORD64>(c.rip + c.step));
        ASSERT_EQ(ui.asked.size(), 1u);
        EXPECT_EQ(ui.asked[0].first,
                  nbxFormatBreakpointMessage(reinterpret_cast<std::uintptr_t>(c.rip)));
        EXPECT_EQ(ui.asked[0].second, MessageButtons::YesNo);
    }
}

// A real fault is never resumed, whatever the answers.
TEST(CrashReportFilterTest, FaultsAreReportedAndNeverResumed) {
    const struct {
        const char* name;
        std::deque<MessageResult> answers;
        bool giveFileName, openFails;
        NBXFilterAction action;
        // A second box appears only once the log is saved; a cancelled dialog or a failed open
        // stops after the first.
        std::size_t boxes;
        bool logWritten;
    } cases[] = {
        {"cancel", {MessageResult::Cancel}, true, false, NBXFilterAction::EndProcess, 1, false},
        {"no", {MessageResult::No}, true, false, NBXFilterAction::EndProcess, 1, false},
        {"dialog cancelled",
         {MessageResult::Yes},
         false,
         false,
         NBXFilterAction::ContinueSearch,
         1,
         false},
        {"file not created",
         {MessageResult::Yes},
         true,
         true,
         NBXFilterAction::ContinueSearch,
         1,
         false},
        {"saved, go on",
         {MessageResult::Yes, MessageResult::Yes},
         true,
         false,
         NBXFilterAction::EndProcess,
         2,
         true},
        {"saved, stop",
         {MessageResult::Yes, MessageResult::No},
         true,
         false,
         NBXFilterAction::ContinueSearch,
         2,
         true},
    };
    // Access violation, in-page error, integer division by zero and an application-defined code
    // all have to take the same path.
    for (DWORD code : {0xC0000005u, 0xC0000006u, 0xC0000094u, 0xE0000001u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << code << " " << c.name);
            Fault f(code);
            const CONTEXT before = f.context;
            ScriptedUi ui;
            ui.answers = c.answers;
            ui.giveFileName = c.giveFileName;
            ui.openFails = c.openFails;
            EXPECT_EQ(nbxDecideUnhandledException(f.record, f.context, ui), c.action);
            // Compares the whole context, so a change to even one register, as a resume would
            // need, is noticed.
            EXPECT_EQ(std::memcmp(&before, &f.context, sizeof before), 0);

            ASSERT_EQ(ui.asked.size(), c.boxes);
            // The decision runs on this thread and left the context unchanged, so the same inputs
            // rebuild the information it used.
            const NBXFaultInfo info =
                nbxFaultInfoFromContext(f.record, f.context, GetCurrentThreadId());
            EXPECT_EQ(ui.asked[0].first, nbxFormatFaultMessage(info));
            EXPECT_EQ(ui.asked[0].second, MessageButtons::YesNoCancel);
            if (c.boxes == 2) {
                EXPECT_EQ(ui.asked[1].first, NBX_CRASH_LOG_SAVED_TEXT);
                EXPECT_EQ(ui.asked[1].second, MessageButtons::YesNo);
            }
            if (c.logWritten) {
                // The expected text comes from the same writer, so this checks which data reach
                // the log and not the layout.
                nbx_test::MemoryFileObject expected;
                nbxWriteCrashLog(expected, info, "C:\\game\\game.exe");
                EXPECT_EQ(ui.log.Text(), expected.Text());
                EXPECT_EQ(ui.opened, std::vector<std::u16string>{u"C:\\crash.log"});
                EXPECT_EQ(ui.closed, 1);
            } else {
                EXPECT_EQ(ui.log.Text(), "");
                // Also covers the failed open, after which there is nothing to close.
                EXPECT_EQ(ui.closed, 0);
            }
        }
    }
}

// ---- the installed filter ----

// Counts the exceptions raised on their way to the filter (a vectored
// handler sees them first and passes them on).
LONG g_singleSteps = 0, g_breakpoints = 0;
LONG WINAPI CountException(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode == EXCEPTION_SINGLE_STEP)
        ++g_singleSteps;
    if (pointers->ExceptionRecord->ExceptionCode == EXCEPTION_BREAKPOINT)
        ++g_breakpoints;
    // Passing the exception on is what lets it reach the unhandled-exception filter under test.
    return EXCEPTION_CONTINUE_SEARCH;
}

class InstalledFilterTest : public testing::Test {
protected:
    void SetUp() override {
        vksInitializeLibrary();
        // Registered by address, so TearDown has to replace it before the fixture is destroyed.
        nbxSetCrashReportUi(&ui_);
        g_singleSteps = g_breakpoints = 0;
        // The 1 puts the counter at the front of the handler chain.
        counter_ = AddVectoredExceptionHandler(1, CountException);
    }
    void TearDown() override {
        RemoveVectoredExceptionHandler(counter_);
        // The filter stays installed: should a later test fault, it ends the
        // process instead of waiting for an answer nobody gives.
        static ScriptedUi cancelEverything;
        // Its empty script answers Cancel, and being static it outlives the fixture whose ui_ it
        // replaces.
        nbxSetCrashReportUi(&cancelEverything);
        vksCloseLibrary();
    }
    ScriptedUi ui_;
    void* counter_ = nullptr;
};

TEST_F(InstalledFilterTest, TheFirstTaskInstallsTheFilter) {
    // Windows returns the current filter only when a new one is set, so null is swapped in
    // briefly. The check is an EXPECT so that the filter is put back even when it fails.
    LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(nullptr);
    EXPECT_EQ(current, &nbxUnhandledExceptionFilter);
    SetUnhandledExceptionFilter(current);
}

TEST_F(InstalledFilterTest, ABreakpointAnsweredYesResumesAfterIt) {
    ui_.answers = {MessageResult::Yes, MessageResult::Yes};
    // Volatile keeps the stores in place around the int3 instructions, so the final 2 proves that
    // both resumes went on to the next statement.
    volatile int reached = 0;
    __asm__ __volatile__("int3");
    reached = 1;
    __asm__ __volatile__("int3");
    reached = reached + 1;
    EXPECT_EQ(reached, 2);
    EXPECT_EQ(ui_.asked.size(), 2u);
    EXPECT_EQ(g_breakpoints, 2);
}

TEST_F(InstalledFilterTest, ASingleStepIsResumedSilently) {
    volatile int reached = 0;
    // Set the trap flag: the instruction after popfq raises a single step.
    __asm__ __volatile__(
        "pushfq\n\t"
        "orq $0x100, (%%rsp)\n\t"
        "popfq\n\t"
        "nop\n\t" ::
            : "memory", "cc");
    reached = 1;
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(g_singleSteps, 1);  // the trap flag was cleared after the first
    EXPECT_TRUE(ui_.asked.empty());
}

// Faults end the process: they run in a child process of their own.
void FaultWithAnswers(ScriptedUi* ui, std::deque<MessageResult> answers) {
    vksInitializeLibrary();
    ui->answers = std::move(answers);
    nbxSetCrashReportUi(ui);
    // The volatile address hides the constant from the compiler, which might otherwise drop the
    // store. Address 16 lies in the lowest region, which Windows keeps unmapped, so the write
    // raises an access violation.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

TEST(CrashReportDeathTest, AFaultAnsweredCancelEndsTheProcess) {
    // This style starts the test program afresh for the child, so it does not inherit the parent's
    // library state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScriptedUi ui;
    EXPECT_EXIT(FaultWithAnswers(&ui, {MessageResult::Cancel}), testing::ExitedWithCode(-1), "");
}

// Boxes answered by the script, the log written through the system's files.
class LogToDiskUi : public ScriptedUi {
public:
    std::u16string path;
    bool AskLogFileName(std::u16string& out) override {
        out = path;
        return true;
    }
    NBXFileObject* OpenLogFile(const std::u16string& p) override {
        // Opening and closing both go to the system's user interface, because the file object
        // comes from there; the in-memory log stays unused.
        return nbxGetSystemCrashReportUi().OpenLogFile(p);
    }
    void CloseLogFile(NBXFileObject* file) override {
        nbxGetSystemCrashReportUi().CloseLogFile(file);
    }
};

TEST(CrashReportDeathTest, ASavedLogIsOnDiskAfterTheProcessEnded) {
    // The death test's child runs this body again in a process of its own:
    // it writes into the folder the parent made, named in the environment.
    const wchar_t* const kFolderVariable = L"NBX_CRASH_REPORT_TEST_FOLDER";
    // Filled only in the parent, so the child creates no folder of its own.
    std::optional<nbx_test::ScratchFolder> scratch;
    wchar_t inherited[MAX_PATH] = {};
    std::u16string folder;
    if (GetEnvironmentVariableW(kFolderVariable, inherited, MAX_PATH) > 0) {
        folder = nbx::platform::AsUnits(inherited);
    } else {
        scratch.emplace(u"nbx_crash_report");
        folder = scratch->Text();
        // Must be set before EXPECT_EXIT, since the child receives a copy of the environment when
        // it starts.
        ASSERT_TRUE(SetEnvironmentVariableW(kFolderVariable, nbx::platform::AsWide(folder)));
    }
    const std::filesystem::path path = std::filesystem::path(folder) / u"crash.log";

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LogToDiskUi ui;
    ui.path = path.u16string();
    // The first Yes saves the log, the second goes on, which for a fault ends the process.
    const std::deque<MessageResult> saveAndGoOn(2, MessageResult::Yes);
    EXPECT_EXIT(FaultWithAnswers(&ui, saveAndGoOn), testing::ExitedWithCode(-1), "");
    // Cleared so that a repeated run in this process does not take itself for the child.
    SetEnvironmentVariableW(kFolderVariable, nullptr);

    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string text = nbx_test::ScratchFolder::ReadFile(path);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this line.
    EXPECT_EQ(text.rfind("モジュール：C:\\game\\game.exe\r\n", 0), 0u);
    EXPECT_NE(text.find("例外エラーコード：C0000005H\r\n例外エラーの種類：ページアクセス例外\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("コードダンプ；\r\n"), std::string::npos);
    EXPECT_NE(text.find("スタックダンプ；\r\n"), std::string::npos);
    EXPECT_NE(text.find("        RSP+0000H : "), std::string::npos);
}

}  // namespace
