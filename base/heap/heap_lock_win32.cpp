// Sleeping on the heap lock's word: WaitOnAddress where the system has it
// (Windows 8 and later, and wine), found at run time so that the program
// still starts where it is missing; there a waiter naps and looks again.
#include <windows.h>

#include "base/heap/heap_lock.h"

namespace nbx::heap {

namespace {

using WaitOnAddressFunction = BOOL(WINAPI*)(volatile void*, void*, SIZE_T, DWORD);
using WakeByAddressFunction = void(WINAPI*)(void*);

struct AddressWaits {
    WaitOnAddressFunction wait = nullptr;
    WakeByAddressFunction wake = nullptr;
};

const AddressWaits& Waits() {
    static const AddressWaits waits = [] {
        AddressWaits found;
        for (const wchar_t* name : {L"api-ms-win-core-synch-l1-2-0.dll", L"kernelbase.dll"}) {
            HMODULE module = GetModuleHandleW(name);
            if (!module)
                module = LoadLibraryW(name);
            if (!module)
                continue;
            found.wait = reinterpret_cast<WaitOnAddressFunction>(
                reinterpret_cast<void*>(GetProcAddress(module, "WaitOnAddress")));
            found.wake = reinterpret_cast<WakeByAddressFunction>(
                reinterpret_cast<void*>(GetProcAddress(module, "WakeByAddressSingle")));
            if (found.wait && found.wake)
                break;
            found = AddressWaits{};
        }
        return found;
    }();
    return waits;
}

}  // namespace

void WaitWhileEquals(std::atomic<u32>& word, u32 value) {
    const AddressWaits& waits = Waits();
    if (waits.wait) {
        waits.wait(reinterpret_cast<volatile void*>(&word), &value, sizeof value, INFINITE);
    } else if (word.load(std::memory_order_relaxed) == value) {
        Sleep(1);
    }
}

void WakeOne(std::atomic<u32>& word) {
    const AddressWaits& waits = Waits();
    if (waits.wake)
        waits.wake(reinterpret_cast<void*>(&word));
}

}  // namespace nbx::heap
