// Writing an installation log back over its file.
#pragma once

#include "base/file/raw_file.h"
#include "base/string/string.h"
#include "patch/install_log.h"

// Writes the log to a temporary file in folder (which ends in "\") and
// renames it over the log at path, closing logFile (the old log, held open
// since it was read) just before. Every write is checked: 0 when the new
// log is in place, 1 when anything failed, and then the old log is as it
// was and no temporary file is left.
[[nodiscard]] NBXError ReplaceInstallLog(EInstallLog& log, ERawFile& logFile,
                                         const EWideString& folder, const EWideString& path);
