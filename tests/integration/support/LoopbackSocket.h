#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The few socket calls the tests' loopback peers make, one file per system.
namespace loopback {

using Socket = std::intptr_t;  // a descriptor; on Windows a SOCKET
constexpr Socket kNoSocket = -1;

// Listens on 127.0.0.1 at a free port, which it sets; throws when it cannot.
Socket Listen(unsigned short& port, int backlog = 16);
// A connection, or kNoSocket once the listener is woken by WakeAccept or a peer went away.
Socket Accept(Socket listener);
// Makes a blocked Accept return; EndListening frees what is left once no Accept runs.
void WakeAccept(Socket listener);
void EndListening(Socket listener);
// Starts a connection to 127.0.0.1:port without waiting for it to be accepted.
Socket ConnectWithoutWaiting(unsigned short port);

// Bytes read (peek: left to be read again), 0 when the peer closed, negative on an error.
long Receive(Socket s, char* buffer, std::size_t size, bool peek = false);
// Bytes sent, or 0 or less on an error; never a signal for a closed peer.
long Send(Socket s, const char* data, std::size_t size);
// Whether there is something to read (or the peer closed) within the time.
bool Readable(Socket s, int milliseconds);
// Ends the sending side: the peer reads the end of the stream.
void EndSending(Socket s);
void Close(Socket s);
// Closes with a reset instead of an orderly end.
void CloseWithReset(Socket s);

// "http://127.0.0.1:<port>" of a loopback port that was free a moment ago: nothing listens.
std::string UnusedAddress();

}  // namespace loopback
