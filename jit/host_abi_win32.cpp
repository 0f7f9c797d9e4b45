/*
 * Selects Win64 for Windows hosts, so generated calls pass argument one in RCX.
 */
#include "jit/host_abi.h"

namespace ULCZerova2JIT {

const HostAbi& NativeAbi() {
    return kWin64Abi;
}

}  // namespace ULCZerova2JIT
