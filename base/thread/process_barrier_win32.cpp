// The process-wide barrier on Windows: FlushProcessWriteBuffers, and a
// change of protection on a page this process has written. Lowering a
// page's protection makes the system flush the page from the translation
// buffers of every processor running a thread of the process, by an
// interrupt that drains each one's store buffer; this covers hosts whose
// FlushProcessWriteBuffers does nothing (wine's is an empty stub).
#include <windows.h>

#include <mutex>

#include "base/thread/process_barrier.h"

namespace {

struct Page {
    void* page = nullptr;
    std::mutex lock;  // one protection change at a time
    Page() { page = VirtualAlloc(nullptr, 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }
};

Page& ThePage() {
    // Never destroyed: threads may ask for a barrier while the program exits.
    static Page* page = new Page;
    return *page;
}

}  // namespace

bool nbxProcessWideBarrierAvailable() {
    return ThePage().page != nullptr;
}

bool nbxProcessWideBarrier() {
    Page& page = ThePage();
    if (!page.page)
        return false;
    FlushProcessWriteBuffers();
    std::lock_guard<std::mutex> hold(page.lock);
    DWORD old = 0;
    // Writable, touched (so it is in the translation buffers), then taken
    // back to no access: the downgrade is what forces the flush everywhere.
    if (!VirtualProtect(page.page, 1, PAGE_READWRITE, &old))
        return false;
    *static_cast<volatile char*>(page.page) = 1;
    return VirtualProtect(page.page, 1, PAGE_NOACCESS, &old) != 0;
}
