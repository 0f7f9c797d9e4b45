/*
 * Selects SysV for POSIX hosts, so generated calls pass argument one in RDI.
 */
#include "jit/host_abi.h"

namespace ULCZerova2JIT {

const HostAbi& NativeAbi() {
    return kSysVAbi;
}

}  // namespace ULCZerova2JIT
