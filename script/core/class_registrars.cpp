// The process-wide table of class registrars.
#include "script/core/class_registrars.h"

#include "runtime/thread/process_locks.h"

namespace Pellion {

namespace {

struct ClassRegistrars {
    static constexpr u32 kCapacity = 16;
    PLClassRegistrar entries[kCapacity] = {};
    u32 count = 0;
};

ClassRegistrars& Registrars() {
    // Built on first use, so a registrar can be added during static initialisation whatever the
    // order of the source files.
    static ClassRegistrars registrars;
    return registrars;
}

}  // namespace

bool AddClassRegistrar(PLClassRegistrar registrar) {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    ClassRegistrars& registrars = Registrars();
    // Searched before the capacity test, so adding a known registrar succeeds even with all 16
    // entries taken. The lock spans search and append, so two threads cannot both add the same
    // one.
    for (u32 i = 0; i < registrars.count; ++i)
        if (registrars.entries[i] == registrar)
            return true;
    if (registrars.count == ClassRegistrars::kCapacity)
        return false;
    registrars.entries[registrars.count++] = registrar;
    return true;
}

void RunClassRegistrars(PLMachineServices& machine, PLClassSlot slot, PLClass* classOfClasses) {
    // A copy: a registrar may take the lock itself.
    ClassRegistrars installed;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        // A registrar added while these run is first seen by the next call.
        installed = Registrars();
    }
    for (u32 i = 0; i < installed.count; ++i)
        installed.entries[i](machine, slot, classOfClasses);
}

}  // namespace Pellion
