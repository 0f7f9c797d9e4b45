// The registration list of the natives and factories of the engine's
// bindings: each entry is the exported name without its prefix. The static
// tables are built from it (natives/native_registration.cpp), the program
// exports every entry (NBX_EXPORT, natives/native_declarations.h) and the
// patch program's export test reads it.
#pragma once

// Hands each native's name to the macro given as X, so that the declarations and the table rows
// come from one list and cannot drift apart. With the row macro of native_registration.cpp,
// X(SSystem_File_Read) becomes {u"SSystem_File_Read", ulc_nakedcall_SSystem_File_Read} and a
// comma. Nothing separates the entries here, so X must bring its own comma or semicolon. The name
// is both quoted and pasted into a function name, so it must match the definition letter for
// letter, odd spellings included; a table row whose function is defined nowhere fails at link
// time. Each line but the last needs its trailing backslash.
#define ULC_BINDING_NATIVES(X)                        \
    X(SSystem_ActivateWindow)                         \
    X(SSystem_BrowseDirectoryDialog)                  \
    X(SSystem_BrowseOpenFileDialog)                   \
    X(SSystem_BrowseSaveFileDialog)                   \
    X(SSystem_File_CreateDirectory)                   \
    X(SSystem_File_Duplicate)                         \
    X(SSystem_File_GetDefaultDirectory)               \
    X(SSystem_File_GetFileTime)                       \
    X(SSystem_File_GetLength)                         \
    X(SSystem_File_GetPosition)                       \
    X(SSystem_File_IsExistingFile)                    \
    X(SSystem_File_IsSeekable)                        \
    X(SSystem_File_ListDirectories)                   \
    X(SSystem_File_ListFiles)                         \
    X(SSystem_File_NewOpen)                           \
    X(SSystem_File_QueryFileState)                    \
    X(SSystem_File_Read)                              \
    X(SSystem_File_RemoveDirectory)                   \
    X(SSystem_File_RemoveFile)                        \
    X(SSystem_File_RenameFile)                        \
    X(SSystem_File_Seek)                              \
    X(SSystem_File_SetEndOfFile)                      \
    X(SSystem_File_SetFileTime)                       \
    X(SSystem_File_Write)                             \
    X(SSystem_HttpFile_AddHeader)                     \
    X(SSystem_HttpFile_Connect)                       \
    X(SSystem_HttpFile_QueryContentDate)              \
    X(SSystem_HttpFile_QueryContentLastModified)      \
    X(SSystem_HttpFile_QueryContentLength)            \
    X(SSystem_HttpFile_QueryContentTransferEncoding)  \
    X(SSystem_HttpFile_QueryContentType)              \
    X(SSystem_HttpFile_QueryStatusCode)               \
    X(SSystem_HttpFile_SendRequest)                   \
    X(SSystem_HttpFile_SetRequest)                    \
    X(SSystem_HttpFile_SetSendData)                   \
    X(SSystem_MemoryReferenceFile_AttachMemory)       \
    X(SSystem_MessageEditBox)                         \
    X(SSystem_Mutex_Create)                           \
    X(SSystem_Mutex_Release)                          \
    X(SSystem_OpenShellFile)                          \
    X(SSystem_ProgressiveDialog_Close)                \
    X(SSystem_ProgressiveDialog_Create)               \
    X(SSystem_ProgressiveDialog_IsCanceled)           \
    X(SSystem_ProgressiveDialog_SetCaption)           \
    X(SSystem_ProgressiveDialog_SetMessage)           \
    X(SSystem_ProgressiveDialog_SetStatus)            \
    X(SSystem_Semaphore_Create)                       \
    X(SSystem_Semaphore_Release)                      \
    X(SSystem_SignalEvent_Create)                     \
    X(SSystem_SignalEvent_ResetSignal)                \
    X(SSystem_SignalEvent_SetSignal)                  \
    X(SSystem_Socket_Accept)                          \
    X(SSystem_Socket_Close)                           \
    X(SSystem_Socket_Connect)                         \
    X(SSystem_Socket_Create)                          \
    X(SSystem_Socket_GetAcceptedCleintIP)             \
    X(SSystem_Socket_GetLocalMachineIP)               \
    X(SSystem_Socket_Listen)                          \
    X(SSystem_Socket_Poll)                            \
    X(SSystem_Socket_ReceiveFrom)                     \
    X(SSystem_Socket_SendTo)                          \
    X(SSystem_VolatileObject_AttachVolatileInterface) \
    X(ZerovaGL_Font_EnumerateFonts)                   \
    X(ZerovaGL_Font_GetMetrics)                       \
    X(ZerovaGL_Font_SetStyle)                         \
    X(ZerovaGL_UI_Clipboard_GetPlaneText)             \
    X(ZerovaGL_UI_Clipboard_HasPlaneText)             \
    X(ZerovaGL_UI_Clipboard_SetPlaneText)             \
    X(ZerovaGL_UI_Vibrator_IsInstalled)               \
    X(ZerovaGL_UI_Vibrator_SetPattern)                \
    X(ZerovaGL_UI_Vibrator_Start)                     \
    X(ZerovaGL_UI_Vibrator_Stop)                      \
    X(ZerovaGL_zglAdditionalBlendImageBuffer)         \
    X(ZerovaGL_zglApplyToneImageFilter)               \
    X(ZerovaGL_zglBlendImageBuffer)                   \
    X(ZerovaGL_zglBlendWithAlphaChannel)              \
    X(ZerovaGL_zglConvertImageBuffer)                 \
    X(ZerovaGL_zglCopyImageBuffer)                    \
    X(ZerovaGL_zglEnlargeHalfImageBuffer)             \
    X(ZerovaGL_zglFillImageBuffer)                    \
    X(ZerovaGL_zglGaussianBlur)                       \
    X(ZerovaGL_zglMakeGrayImageFromRGB)               \
    X(ZerovaGL_zglMultiplierBlendImageBuffer)         \
    X(ZerovaGL_zglMultiplyImageRGBAlpha)              \
    X(ZerovaGL_zglOrthogonalRotateImageBuffer)        \
    X(ZerovaGL_zglPutImageChannelTo)

// Factories have a list of their own because their functions have another shape: X(SSystem_Socket)
// becomes a row for ulc_new_object_SSystem_Socket, which takes a context and a u32 and returns the
// new object or null, while a native takes argument slots and returns an error text or null.
// Natives do not imply a factory: ZerovaGL_UI_Clipboard has three entries above and none here. A
// new type that is to be created through the static table needs an entry here besides those of its
// natives. A name entered twice would put two rows with the same name into the table.
#define ULC_BINDING_FACTORIES(X)   \
    X(SSystem_File)                \
    X(SSystem_HttpFile)            \
    X(SSystem_MemoryReferenceFile) \
    X(SSystem_Mutex)               \
    X(SSystem_ProgressiveDialog)   \
    X(SSystem_Semaphore)           \
    X(SSystem_SignalEvent)         \
    X(SSystem_Socket)              \
    X(SSystem_VolatileObject)      \
    X(ZerovaGL_Font)               \
    X(ZerovaGL_UI_Vibrator)
