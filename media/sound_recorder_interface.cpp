/*
 * Packs device names back to back into one buffer, using an offset the caller carries from call to
 * call.
 */
#include "media/sound_recorder_interface.h"

#include <algorithm>

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSoundRecorderInterface, SSystem::SObject);

namespace ZerovaGL::sound_capture {

bool AppendDeviceName(char16_t* names, u32 capacity, u32* used, const char16_t* name) {
    u32 length = 0;
    while (name[length] != 0)
        ++length;
    const u32 room = capacity > *used ? capacity - *used : 0;
    // Counts the NUL too: with 5 places left, a name of 4 letters fits and one of 5 is cut.
    if (u64{length} + 1 > room) {
        std::copy_n(name, room, names + *used);
        *used += room;
        return false;
    }
    std::copy_n(name, length + 1, names + *used);
    *used += length + 1;
    return true;
}

}  // namespace ZerovaGL::sound_capture
