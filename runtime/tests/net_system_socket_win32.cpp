/*
 * Closes a test socket and makes one non-blocking through Winsock calls.
 */
#include "runtime/tests/net_system_socket.h"

namespace net_test {

void CloseSystemSocket(nbx::platform::SystemSocket s) {
    closesocket(s);
}

void MakeNonBlocking(nbx::platform::SystemSocket s) {
    // Non-zero turns the mode on.
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}

}  // namespace net_test
