// The system's socket declarations: Winsock on Windows, BSD sockets
// elsewhere, with names for the few types and constants the two spell
// differently.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#endif

namespace nbx::platform {

#ifdef _WIN32
using SystemSocket = SOCKET;
using SocketAddressLength = int;
inline constexpr int kShutdownSend = SD_SEND;
// Winsock never raises a signal for a peer that has gone.
inline constexpr int kSendNoSignal = 0;
#else
using SystemSocket = int;
using SocketAddressLength = socklen_t;
inline constexpr int kShutdownSend = SHUT_WR;
inline constexpr int kSendNoSignal = MSG_NOSIGNAL;
#endif

}  // namespace nbx::platform
