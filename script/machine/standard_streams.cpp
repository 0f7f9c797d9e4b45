// The standard text streams a machine gives its scripts.
#include "runtime/file/buffered_file.h"
#include "runtime/file/file.h"
#include "runtime/thread/process_locks.h"
#include "script/machine/virtual_machine.h"

namespace Pellion {

namespace {

// Answers null when the path cannot be opened, after deleting the file object. The getters then
// store null, so the next request tries to open it again.
SSystem::SSyncBufferedFile* OpenStandard(const char16_t* path, u32 flags) {
    auto* file = new SSystem::SFile;
    if (file->Open(path, flags) != 0) {
        delete file;
        return nullptr;
    }
    return new SSystem::SSyncBufferedFile(nullptr, file, true);
}

// Takes the pointer by reference so that it is null afterwards. A null stream is accepted: the
// flush is skipped and deleting null does nothing.
void Close(SSystem::SSyncBufferedFile*& stream) {
    if (stream)
        NBX_IGNORE_STATUS(stream->Flush(),
                          "the machine is closing its stream; no caller is left to tell");
    delete stream;
    stream = nullptr;
}

}  // namespace

// Opens the stream on the first request. The lock covers test and open together, so two threads
// cannot each open one. The machine keeps ownership: a pointer kept across SetStandardOutput
// dangles, because the old stream is deleted there.
SSystem::SBufferedFile* PLVirtualMachine::GetStandardOutput() {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    if (!standardOutput_)
        standardOutput_ = OpenStandard(u"<stdout>", SSystem::kOpenWrite);
    return standardOutput_;
}

SSystem::SBufferedFile* PLVirtualMachine::GetStandardInput() {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    if (!standardInput_)
        standardInput_ = OpenStandard(u"<stdin>", SSystem::kOpenRead);
    return standardInput_;
}

// The old stream is flushed and closed outside the machine's lock (its
// own operations take the process mutex).
void PLVirtualMachine::SetStandardOutput(SSystem::SFileInterface* file) {
    SSystem::SSyncBufferedFile* old = nullptr;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        old = standardOutput_;
        // Null leaves the slot empty, so the next GetStandardOutput opens "<stdout>" again.
        standardOutput_ = file ? new SSystem::SSyncBufferedFile(nullptr, file, true) : nullptr;
    }
    Close(old);
}

void PLVirtualMachine::SetStandardInput(SSystem::SFileInterface* file) {
    SSystem::SSyncBufferedFile* old = nullptr;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        old = standardInput_;
        standardInput_ = file ? new SSystem::SSyncBufferedFile(nullptr, file, true) : nullptr;
    }
    Close(old);
}

void PLVirtualMachine::CloseStandardStreams() {
    SetStandardOutput(nullptr);
    SetStandardInput(nullptr);
}

}  // namespace Pellion
