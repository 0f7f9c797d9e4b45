#include "base/system/crash_report.h"

// Without a desktop there is nobody to ask: faults keep the system's handling
// (a core dump or the sanitizers' report).
void nbxInstallUnhandledExceptionFilter() {}
