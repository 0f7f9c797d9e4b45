// The registration list of the natives and factories of the engine's
// bindings: each entry is the exported name without its prefix. The static
// tables are built from it (natives/native_registration.cpp), the program
// exports every entry (NBX_EXPORT, natives/native_declarations.h) and the
// patch program's export test reads it.
#pragma once

#define ULC_BINDING_NATIVES(X)         \
    X(SSystem_Mutex_Create)            \
    X(SSystem_Mutex_Release)           \
    X(SSystem_Semaphore_Create)        \
    X(SSystem_Semaphore_Release)       \
    X(SSystem_SignalEvent_Create)      \
    X(SSystem_SignalEvent_ResetSignal) \
    X(SSystem_SignalEvent_SetSignal)   \
    X(SSystem_VolatileObject_AttachVolatileInterface)

#define ULC_BINDING_FACTORIES(X) \
    X(SSystem_Mutex)             \
    X(SSystem_Semaphore)         \
    X(SSystem_SignalEvent)       \
    X(SSystem_VolatileObject)
