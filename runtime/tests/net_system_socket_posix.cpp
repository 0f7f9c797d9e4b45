/*
 * Closes a test socket and makes one non-blocking through POSIX descriptor calls.
 */
#include "runtime/tests/net_system_socket.h"

#include <fcntl.h>
#include <unistd.h>

namespace net_test {

void CloseSystemSocket(nbx::platform::SystemSocket s) {
    close(s);
}

void MakeNonBlocking(nbx::platform::SystemSocket s) {
    // Keeps the other status flags.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
}

}  // namespace net_test
