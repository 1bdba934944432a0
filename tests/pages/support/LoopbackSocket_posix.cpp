/*
 * Wraps BSD sockets for a loopback server: Listen opens a listener, Accept yields connections, and
 * Receive, Send and Readable work on those. Stopping takes two steps, WakeAccept and then
 * EndListening, so the descriptor stays owned until the accepting thread is done with it.
 */
#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace loopback {

Socket Listen(unsigned short& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) throw std::runtime_error("socket failed");
    // Port 0 in the zeroed address asks for a free port, which getsockname() then reports.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listener);
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    port = ntohs(addr.sin_port);
    return listener;
}

Socket Accept(Socket listener) {
    const int fd = ::accept(static_cast<int>(listener), nullptr, nullptr);
    return fd < 0 ? kNoSocket : fd;
}

void WakeAccept(Socket listener) { ::shutdown(static_cast<int>(listener), SHUT_RDWR); }
void EndListening(Socket listener) { ::close(static_cast<int>(listener)); }

long Receive(Socket s, char* buffer, std::size_t size, bool peek) {
    return ::recv(static_cast<int>(s), buffer, size, peek ? MSG_PEEK : 0);
}

long Send(Socket s, const char* data, std::size_t size) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE could
    // end the test process.
    return ::send(static_cast<int>(s), data, size, MSG_NOSIGNAL);
}

bool Readable(Socket s, int milliseconds) {
    pollfd p{static_cast<int>(s), POLLIN, 0};
    // A closed peer also counts as readable; a timeout or a failed poll gives false.
    return ::poll(&p, 1, milliseconds) > 0;
}

void Close(Socket s) { ::close(static_cast<int>(s)); }

}  // namespace loopback
