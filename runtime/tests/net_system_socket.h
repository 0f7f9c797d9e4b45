// The two socket calls of the test peers that Winsock and BSD sockets name
// differently (net_system_socket_win32.cpp, net_system_socket_posix.cpp).
#pragma once

#include "base/platform/socket_headers.h"

namespace net_test {

void CloseSystemSocket(nbx::platform::SystemSocket s);
void MakeNonBlocking(nbx::platform::SystemSocket s);

}  // namespace net_test
