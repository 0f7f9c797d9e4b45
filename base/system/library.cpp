#include "base/system/library.h"

#include <atomic>
#include <new>

#include "base/heap/heap.h"
#include "base/platform/platform.h"
#include "base/system/crash_report.h"
#include "base/system/processor.h"

namespace {

using nbx::platform::kNoTlsSlot;
using nbx::platform::TlsSlot;

// A thread's task record, two words on the global heap: the nesting count
// and a reserved word that stays 0.
struct TaskBlock {
    std::atomic<u32> nesting;
    u32 reserved;
};
static_assert(sizeof(TaskBlock) == 8);

std::atomic<TlsSlot> g_slot{kNoTlsSlot};
std::atomic<u32> g_startCount{0};
std::atomic<NBXStartupTableHook> g_tableHook{nullptr};
NBXHeap g_imageHeap = nullptr;  // the image heap the start-up created

TaskBlock* CurrentTask(TlsSlot slot) {
    return static_cast<TaskBlock*>(nbx::platform::TlsGet(slot));
}

// The heaps' own dumps read block contents safely; the guard is for anything
// else that throws while the heaps go away.
void ReleaseHeaps() {
    try {
        nbxFreeGlobalHeap();
        // A null heap would mean the global heap again, and bring it back.
        if (g_imageHeap) {
            nbxHeapDump(g_imageHeap, 100);
            nbxHeapDestroy(g_imageHeap);
        }
    } catch (...) {
        nbx::platform::DebugOutput("vksCloseLibrary 内で例外エラーが発生しました。\n");
    }
}

}  // namespace

u32 vksGetLibraryVersion() {
    return NBX_LIBRARY_VERSION;
}

void vksInitializeLibrary() {
    if (g_slot.load() == kNoTlsSlot)
        g_slot.store(nbx::platform::TlsAllocate());
    if (g_startCount.fetch_add(1) != 0)
        return;  // only the outermost start acts

    nbxSetProcessorType(0);
    nbxInitializeFPU();
    if (NBXStartupTableHook hook = g_tableHook.load())
        hook();
    nbxCallProcessorChangeHook();

    nbxGetGlobalHeap();
    g_imageHeap = vksGetImageGlobalHeap();

    vksInitializeTask();
    nbx::platform::BeginTimerResolution();
}

void vksCloseLibrary() {
    // A close without a start is ignored: letting the count wrap would stop
    // every later start from acting.
    u32 count = g_startCount.load();
    do {
        if (count == 0)
            return;
    } while (!g_startCount.compare_exchange_weak(count, count - 1));
    if (count != 1)
        return;  // only the close that matches the first start acts

    vksCloseTask();
    nbx::platform::TlsRelease(g_slot.exchange(kNoTlsSlot));
    ReleaseHeaps();
    g_imageHeap = nullptr;
    nbx::platform::EndTimerResolution();
}

void vksInitializeTask() {
    const TlsSlot slot = g_slot.load();
    if (slot == kNoTlsSlot)
        return;
    TaskBlock* task = CurrentTask(slot);
    if (!task) {
        void* block = nbxHeapAllocate(nullptr, sizeof(TaskBlock), 0);
        if (!block)
            return;  // no memory: the thread stays no task
        task = new (block) TaskBlock{{0}, 0};
        nbx::platform::TlsSet(slot, task);
    }
    if (task->nesting.fetch_add(1) == 0) {
        nbxInitializeFPU();
        nbxInstallUnhandledExceptionFilter();
    }
}

void vksCloseTask() {
    const TlsSlot slot = g_slot.load();
    if (slot == kNoTlsSlot)
        return;
    TaskBlock* task = CurrentTask(slot);
    if (!task)
        return;
    if (task->nesting.fetch_sub(1) == 1) {
        task->~TaskBlock();
        nbxHeapFree(nullptr, task, 0);
        nbx::platform::TlsSet(slot, nullptr);
    }
}

NBXStartupTableHook nbxSetStartupTableHook(NBXStartupTableHook hook) {
    return g_tableHook.exchange(hook);
}

u32 nbxGetLibraryStartCount() {
    return g_startCount.load();
}

bool nbxIsLibrarySlotAllocated() {
    return g_slot.load() != kNoTlsSlot;
}

u32 nbxGetTaskNesting() {
    const TlsSlot slot = g_slot.load();
    if (slot == kNoTlsSlot)
        return 0;
    TaskBlock* task = CurrentTask(slot);
    return task ? task->nesting.load() : 0;
}
