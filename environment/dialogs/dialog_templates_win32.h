// The run-time dialogs' templates, built in memory once per process.
#pragma once

#include "environment/dialogs/dialog_template.h"

namespace SSystem {

// Text input: extended form, 8-point "MS Shell Dlg", 293 x 70 dialog units.
const SDialogTemplate& EditBoxDialogTemplate();
// Progress: classic form, 9-point "ＭＳ Ｐゴシック", 295 x 83 dialog units.
const SDialogTemplate& ProgressDialogTemplate();
// The custom dialog's base: extended form, 8-point "MS Shell Dlg",
// 324 x 113 dialog units, no controls.
const SDialogTemplate& CustomDialogTemplate();

}  // namespace SSystem
