// Without native windows no window belongs to a waiting thread; a graphics
// layer may install hooks of its own.
#include "runtime/thread/sync_window_list.h"

namespace SSystem::window_list_detail {

bool DefaultIsWindowOfCallingThread(void*) {
    return false;
}
void DefaultDispatchPendingPaint(void*) {}

}  // namespace SSystem::window_list_detail
