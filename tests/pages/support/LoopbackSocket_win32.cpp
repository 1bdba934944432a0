/*
 * Wraps Winsock for a loopback server behind the same calls as on POSIX. A successful Listen
 * leaves one WSAStartup open, which EndListening balances, so EndListening comes last, after the
 * sockets are closed.
 */
#include "support/LoopbackSocket.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace loopback {

namespace {
SOCKET S(Socket s) { return static_cast<SOCKET>(s); }
// Winsock takes lengths as int, so a larger size is cut to 1 GiB: a 3 GiB request passes
// 1073741824, and the returned count tells the caller how far it got.
int Chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, 1u << 30)); }
}  // namespace

Socket Listen(unsigned short& port) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener == INVALID_SOCKET) {
        WSACleanup();
        throw std::runtime_error("socket failed");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::closesocket(listener);
        // No listener is returned on failure, so the startup is balanced here.
        WSACleanup();
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    port = ntohs(addr.sin_port);
    return static_cast<Socket>(listener);
}

Socket Accept(Socket listener) {
    const SOCKET s = ::accept(S(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
}

// Closing the listener is what wakes a blocked accept() here.
void WakeAccept(Socket listener) { ::closesocket(S(listener)); }
// The socket was already closed by WakeAccept; closing it again could hit a reused handle.
void EndListening(Socket) { WSACleanup(); }

long Receive(Socket s, char* buffer, std::size_t size, bool peek) {
    return ::recv(S(s), buffer, Chunk(size), peek ? MSG_PEEK : 0);
}

long Send(Socket s, const char* data, std::size_t size) {
    return ::send(S(s), data, Chunk(size), 0);
}

bool Readable(Socket s, int milliseconds) {
    WSAPOLLFD p{S(s), POLLIN, 0};
    return ::WSAPoll(&p, 1, milliseconds) > 0;
}

void Close(Socket s) { ::closesocket(S(s)); }

}  // namespace loopback
