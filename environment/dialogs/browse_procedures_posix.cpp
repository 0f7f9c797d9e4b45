// Without a desktop no browse dialog can be shown: nothing is chosen.
#include "environment/dialogs/browse_procedures.h"

namespace SSystem {

NBXError BrowseFolderProcedure::Run() {
    chosen = false;
    return NBX_FAILURE;
}

NBXError BrowseFileProcedure::Run() {
    succeeded = false;
    return NBX_FAILURE;
}

}  // namespace SSystem
