// The privileged write client against the test writer (a process of its
// own): file operations through messages and the writer's memory access,
// a foreign window that knows the answer, a stale completion message, a
// writer that will not end and one that dies in a write.
#include <windows.h>
// The client's DeleteFile, not the system's macro of that name.
#undef DeleteFile

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec/checksum/crc32.h"
#include "environment/core/environment.h"
#include "environment/core/privilege_write_client.h"
#include "environment/core/privilege_write_protocol.h"
#include "environment/tests/support/scripted_ui.h"
#include "environment/tests/support/settings_text.h"
#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using ZerovaGL::ZGLPrivilegeWriteClient;
namespace protocol = ZerovaGL::privilege_write;

// Looks for the writer beside the test program, so both must be in the same folder. The path is
// quoted because it may hold spaces, and the options follow the closing quote.
std::u16string Command(const char16_t* options) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path writer = fs::path(self).parent_path() / "nbx_privilege_writer.exe";
    return u"\"" + writer.u16string() + u"\" " + options;
}

// Opening alone does not prove that a process runs, since an ended one can still be opened while
// someone holds a handle to it. A process handle is signalled once the process ends, so a wait of
// zero that times out means it is still running.
bool IsRunning(u32 processId) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// Waits after the call because TerminateProcess returns before the process is gone; SYNCHRONIZE is
// asked for to allow that wait.
void Terminate(u32 processId) {
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId)) {
        TerminateProcess(process, 9);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}

// The client is declared after the scratch folder and stopped in the destructor body, so a writer
// it still knows has been told to end before the folder is removed.
class PrivilegeWriteClient : public testing::Test {
protected:
    PrivilegeWriteClient() { client.SetUp(); }
    // The writer ends before its folder goes.
    ~PrivilegeWriteClient() override { client.Stop(); }
    nbx_test::ScratchFolder scratch{u"nbx_writer"};
    const fs::path& dir = scratch.Folder();
    ZGLPrivilegeWriteClient client;
};

TEST_F(PrivilegeWriteClient, FileOperationsAreCarriedOutByTheWriter) {
    ASSERT_EQ(client.Start(Command(u"").c_str()), NBX_SUCCESS);
    EXPECT_NE(client.Start(Command(u"").c_str()), NBX_SUCCESS);  // one writer at a time
    // The test does not create "sub", so opening with 0x85 has to make the folder as well. Opening
    // with 0x12 in a missing folder, further down, gives null.
    const fs::path kept = dir / "sub" / "kept.bin";
    SSystem::SFileInterface* file = client.OpenFile(kept.u16string().c_str(), 0x85);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Write("hello world", 11), 11u);
    EXPECT_EQ(file->GetLength(), 11u);
    // Moves back to 5 so that SetEndOfFile cuts the 11 bytes of "hello world" there. The "hello"
    // read back after the writer has ended confirms it.
    EXPECT_EQ(file->Seek(5, 0), 5u);
    EXPECT_EQ(file->GetPosition(), 5u);
    EXPECT_EQ(file->SetEndOfFile(), NBX_SUCCESS);
    char buffer[4];
    EXPECT_EQ(file->Read(buffer, 4), 0u);  // write-only
    delete file;

    const fs::path dropped = dir / "dropped.bin";
    delete client.OpenFile(dropped.u16string().c_str(), 0x85);
    EXPECT_TRUE(fs::exists(dropped));
    EXPECT_EQ(client.DeleteFile(dropped.u16string().c_str()), NBX_SUCCESS);
    EXPECT_FALSE(fs::exists(dropped));
    EXPECT_EQ(client.OpenFile((dir / "missing" / "x").u16string().c_str(), 0x12), nullptr);

    // Taken before Stop, after which the client no longer has a writer to ask about.
    const u32 writer = client.GetProcessId();
    client.Stop();
    EXPECT_FALSE(client.IsStarted());
    // Checked without any delay, so Stop may return just when a writer that obeys has really
    // ended.
    EXPECT_FALSE(IsRunning(writer));
    EXPECT_EQ(nbx_test::ScratchFolder::ReadFile(kept), "hello");
    EXPECT_EQ(client.DeleteFile(kept.u16string().c_str()), NBX_FAILURE);  // no writer
}

TEST_F(PrivilegeWriteClient, StaleCompletionMessageIsNotTheAnswer) {
    ASSERT_EQ(client.Start(Command(u"").c_str()), NBX_SUCCESS);
    std::unique_ptr<SSystem::SFileInterface> file(
        client.OpenFile((dir / "a.bin").u16string().c_str(), 0x85));
    ASSERT_NE(file, nullptr);
    // Puts a completion message with a foreign value, 999, into this thread's queue ahead of the
    // real one. The write that follows has to pass over it and still report its own 3 bytes.
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), client.GetCompletionMessage(), 999, 0));
    EXPECT_EQ(client.Write("abc", 3), 3u);
}

// Gives the same answer to the identification message that the client looks for, but from a window
// of the test's own process.
LRESULT CALLBACK ImpostorProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == protocol::kIdentify)
        return protocol::kIdentification;
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(PrivilegeWriteClient, OnlyTheStartedProcessCountsAndStartGivesUp) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ImpostorProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"NbxWriterImpostor";
    RegisterClassW(&windowClass);
    HWND impostor = CreateWindowExW(0, windowClass.lpszClassName, L"impostor", WS_OVERLAPPED, 0, 0,
                                    10, 10, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(impostor, nullptr);
    client.SetStartTimeout(1000);
    // This writer does not identify itself, so the impostor's answer is the one to be had. Start
    // must turn it down because the window belongs to another process, and then give up when the
    // shortened timeout has passed.
    EXPECT_EQ(client.Start(Command(u"--silent").c_str()), NBX_FAILURE);
    EXPECT_FALSE(client.IsStarted());
    // The same client is used again after a failed start, here with a writer that exits at once
    // and then with a program that does not exist.
    EXPECT_EQ(client.Start(Command(u"--exit").c_str()), NBX_FAILURE);
    EXPECT_EQ(client.Start(u"\"no such writer.exe\""), NBX_FAILURE);
    DestroyWindow(impostor);
}

TEST_F(PrivilegeWriteClient, WriterThatWillNotEndIsLeftAndForgotten) {
    ASSERT_EQ(client.Start(Command(u"--ignore-quit").c_str()), NBX_SUCCESS);
    // Kept because Stop forgets the writer even when it goes on running. The fixture's destructor
    // can then no longer end it, so the test does so itself.
    const u32 writer = client.GetProcessId();
    client.Stop();
    EXPECT_FALSE(client.IsStarted());
    EXPECT_TRUE(IsRunning(writer));
    Terminate(writer);
}

TEST_F(PrivilegeWriteClient, WriterDyingInAWriteEndsItWithZero) {
    ASSERT_EQ(client.Start(Command(u"--die-on-write").c_str()), NBX_SUCCESS);
    std::unique_ptr<SSystem::SFileInterface> file(
        client.OpenFile((dir / "a.bin").u16string().c_str(), 0x85));
    ASSERT_NE(file, nullptr);
    // The process ends during the write, so no completion can come from it. The client has to
    // notice that and return 0 instead of waiting on.
    EXPECT_EQ(file->Write("abc", 3), 0u);
}

using QuietUi = environment_test::ScriptedUi;

// The command line as an XML attribute value (the test paths are ASCII).
std::string AttributeText(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c == u'"' ? std::string("&quot;") : std::string(1, static_cast<char>(c));
    return out;
}

// Local storage writes its copies through the writer named by the settings.
TEST_F(PrivilegeWriteClient, LocalStorageCopiesThroughTheWriter) {
    nbx_test::ScratchFolder::WriteFile(dir / "source.bin", "payload");
    char crc[16];
    std::snprintf(crc, sizeof crc, "%X", ZerovaCL::CRC32Context::Calculate("payload", 7));
    // This environment starts a writer of its own from the update element's command line; the
    // fixture's client is not started in this test.
    SSystem::SEnvironment environment;
    environment.SetPathVariable(u"DIR", dir.u16string().c_str());
    ASSERT_EQ(environment_test::LoadSettings(
                  environment, "<vantrel><save_dir path=\"$(DIR)/save\"/><update serv_cmd_line=\"" +
                                   AttributeText(Command(u"")) +
                                   "\"/><archive id=\"a\" path=\"$(DIR)/installed/a.bin\"><file "
                                   "path=\"$(DIR)/source.bin\" crc=\"" +
                                   crc + "\" size=\"7\"/></archive></vantrel>"),
              0);
    QuietUi ui;
    SSystem::SetCurrentEnvironment(&environment);
    EXPECT_EQ(environment.PrepareLocalStorage(true, &ui), 0);
    // The environment is a local of this test, so it must stop being the current one before the
    // test returns.
    SSystem::SetCurrentEnvironment(nullptr);
    EXPECT_TRUE(ui.asked.empty());
    // Read as soon as the preparation has returned, so the copy has to be complete on disk by
    // then. The "installed" folder was not made by the test either.
    EXPECT_EQ(nbx_test::ScratchFolder::ReadFile(dir / "installed" / "a.bin"), "payload");
}

}  // namespace
