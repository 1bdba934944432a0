#pragma once

#include <string>
#include <vector>

#include "access/HostFraming.h"

// The host's ends of the pipes to the bench and the watch over the bench, per system.
namespace host {

// Takes the standard input and output for the frames and leaves the library an empty standard
// input and a standard output that goes to the standard error (or nowhere), so that a library
// that reads, prints or closes its standard streams cannot break a frame.
// Reading the requests; writing the frames.
struct Stdio {
    component::host::ReadSome read;
    component::host::WriteAll write;
};
Stdio TakeStdio();

// Starts a thread that ends the process when the bench named by the arguments is gone
// ("--parent-pid N" on POSIX, "--parent-handle N", an inherited process handle, on Windows),
// also while a library call is stuck. Without such an argument, nothing is watched.
void WatchParent(const std::vector<std::string>& arguments);

// Loads, for the life of the host, the system libraries that the bench's own window holds, so a
// library is loaded and released per call amid the same surroundings as in the bench's process,
// and releasing it does not unload (nor the next call load again) what every window process has.
void HoldSystemLibraries();

// Keeps freed memory in the process for the next call: every call moves frames of up to several
// MiB, and memory handed back to the system is faulted in again page by page on the next one.
void KeepFreedMemory();

// Ends the process at once, whatever its threads are doing.
[[noreturn]] void EndNow(int code);

}  // namespace host
