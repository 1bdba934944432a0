/*
 * Wraps plain POSIX socket calls, turning each Socket number back into a descriptor. Listen throws
 * when it fails, while Accept and ConnectWithoutWaiting return kNoSocket. A listener ends in two
 * steps: WakeAccept unblocks the accepting thread, and EndListening frees the descriptor once that
 * thread is done with it.
 */
#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace loopback {

namespace {
int D(Socket s) { return static_cast<int>(s); }

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}
}  // namespace

Socket Listen(unsigned short& port, int backlog) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) throw std::runtime_error("socket failed");
    // Port 0 lets the system pick a free port, so getsockname has to follow bind to learn which
    // one it gave.
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listener);
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    port = ntohs(addr.sin_port);
    return listener;
}

Socket Accept(Socket listener) {
    const int fd = ::accept(D(listener), nullptr, nullptr);
    return fd < 0 ? kNoSocket : fd;
}

// shutdown fails the blocked accept but keeps the descriptor number taken, so no other thread can
// be handed the same number before EndListening closes it.
void WakeAccept(Socket listener) { ::shutdown(D(listener), SHUT_RDWR); }
void EndListening(Socket listener) { ::close(D(listener)); }

Socket ConnectWithoutWaiting(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return kNoSocket;
    const sockaddr_in addr = Loopback(port);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    return fd;
}

long Receive(Socket s, char* buffer, std::size_t size, bool peek) {
    return ::recv(D(s), buffer, size, peek ? MSG_PEEK : 0);
}

long Send(Socket s, const char* data, std::size_t size) {
    return ::send(D(s), data, size, MSG_NOSIGNAL);
}

bool Readable(Socket s, int milliseconds) {
    pollfd p{D(s), POLLIN, 0};
    // A timeout (0) and a failure (-1) both count as not readable.
    return ::poll(&p, 1, milliseconds) > 0;
}

void EndSending(Socket s) { ::shutdown(D(s), SHUT_WR); }
void Close(Socket s) { ::close(D(s)); }

void CloseWithReset(Socket s) {
    // Lingering switched on with zero seconds makes close drop unsent data and send a reset.
    linger hard{1, 0};
    ::setsockopt(D(s), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(D(s));
}

std::string UnusedAddress() {
    unsigned short port = 0;
    EndListening(Listen(port));
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace loopback
