// The host's calling convention as generated code sees it: where the first
// four integer arguments go. Win64 and SysV differ only here (both keep
// RBX and R12 across calls; the 32-byte shadow area generated code always
// leaves is harmless under SysV).
#pragma once

namespace ULCZerova2JIT {

struct HostAbi {
    int argument[4];  // x86 register numbers
};

inline constexpr HostAbi kWin64Abi = {{1, 2, 8, 9}};  // RCX, RDX, R8, R9
inline constexpr HostAbi kSysVAbi = {{7, 6, 2, 1}};   // RDI, RSI, RDX, RCX

// The convention of the running program.
const HostAbi& NativeAbi();

}  // namespace ULCZerova2JIT
