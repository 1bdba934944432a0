/*
 * Does the same work through Winsock, where sockets are handles ended by closesocket and a failed
 * creation or accept gives INVALID_SOCKET. Listen and ConnectWithoutWaiting create sockets, so
 * they start Winsock first; the calls that take a socket rely on that. A listener is closed
 * entirely in WakeAccept.
 */
#include "support/LoopbackSocket.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace loopback {

namespace {
SOCKET S(Socket s) { return static_cast<SOCKET>(s); }
// One call moves at most this much: Wine leaves a large blocking send waiting when the peer
// resets the connection.
int Chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, 1u << 16)); }

// Winsock is started once for the test program and left running until it ends.
void StartWinsock() {
    // The initializer of a local static runs once even when several threads call; if startup
    // fails, the socket call that follows returns INVALID_SOCKET, which both callers handle.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}
}  // namespace

Socket Listen(unsigned short& port, int backlog) {
    StartWinsock();
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener == INVALID_SOCKET) throw std::runtime_error("socket failed");
    sockaddr_in addr = Loopback(0);
    int len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::closesocket(listener);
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
// WakeAccept has already closed the handle; a second close could hit a new socket that was given
// the same value.
void EndListening(Socket) {}

Socket ConnectWithoutWaiting(unsigned short port) {
    StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return kNoSocket;
    // A nonzero value makes connect return at once, usually with a would-block error that is no
    // failure here.
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    const sockaddr_in addr = Loopback(port);
    ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    return static_cast<Socket>(s);
}

long Receive(Socket s, char* buffer, std::size_t size, bool peek) {
    return ::recv(S(s), buffer, Chunk(size), peek ? MSG_PEEK : 0);
}

long Send(Socket s, const char* data, std::size_t size) {
    // Callers must loop on the count returned: 200000 bytes take at least four calls, for example
    // 65536 three times and then 3392.
    return ::send(S(s), data, Chunk(size), 0);
}

bool Readable(Socket s, int milliseconds) {
    WSAPOLLFD p{S(s), POLLIN, 0};
    return ::WSAPoll(&p, 1, milliseconds) > 0;
}

void EndSending(Socket s) { ::shutdown(S(s), SD_SEND); }
void Close(Socket s) { ::closesocket(S(s)); }

void CloseWithReset(Socket s) {
    linger hard{1, 0};
    ::setsockopt(S(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    ::closesocket(S(s));
}

std::string UnusedAddress() {
    unsigned short port = 0;
    // Close rather than EndListening, which does nothing here and would leave the port listening.
    Close(Listen(port));
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace loopback
