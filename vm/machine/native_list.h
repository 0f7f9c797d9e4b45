// The one registration list of the natives and factories this program
// exports. Each entry is the exported name without its prefix; the static
// tables are built from it, and every entry is declared NBX_EXPORT where
// it is defined.
#pragma once

#define ULC_EXPORTED_NATIVES(X)            \
    X(SSystem_Synchronism_Value)           \
    X(SSystem_Synchronism_Wait)            \
    X(SSystem_Thread_BeginFrameThread)     \
    X(SSystem_Thread_BeginThread)          \
    X(SSystem_Thread_ContinueFrameThread)  \
    X(SSystem_Thread_GetCurrentThread)     \
    X(SSystem_Thread_GetCurrentThreadProc) \
    X(SSystem_Thread_GetLocalStorageAs)    \
    X(SSystem_Thread_IsRunning)            \
    X(SSystem_Thread_SetLocalStorageAs)    \
    X(SSystem_Thread_ThrowException)       \
    X(SSystem_Thread_Wait)

#define ULC_EXPORTED_FACTORIES(X) \
    X(SSystem_Buffer)             \
    X(SSystem_DualBuffer)         \
    X(SSystem_HeapBuffer)         \
    X(SSystem_Reference)          \
    X(SSystem_Thread)
