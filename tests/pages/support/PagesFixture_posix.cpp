// The fixture's parts that differ by system: a dead loopback port, an assistant that is not
// registered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/Registry.h"
#include "support/PagesFixture.h"

void PagesFixture::Unregister() {
    platform::registry::SetStoreDirectoryForTesting(Utf16(dir()) + u"/empty-registry");
}

Text DeadAddress() {
    // A port that was free a moment ago: bound, read, closed.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return Utf16("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
}
