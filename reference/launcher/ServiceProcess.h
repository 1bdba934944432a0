#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A temporary folder removed with everything in it when the object goes.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

struct ServiceOptions {
    // Arguments after "--port <port> --library-dir <folder>".
    std::vector<std::string> extraArgs;
    // 0: a free port.
    unsigned short port = 0;
    // Above 0, caps the service's open descriptors, so running out of them can be tried cheaply
    // (POSIX only; Windows has no such limit to set).
    long fileLimit = 0;
    // Above 0, caps the service's data memory (heap and private mappings) at this many MiB, so a
    // request that makes it take far more than the request's own size fails (POSIX only).
    long memoryLimitMiB = 0;
    // Where the service's log (its standard error) goes; empty: where ours goes.
    std::string logFile;
};

// The reference component service run as a child process on the loopback, with a library
// folder of its own that holds the given library as "Vantrel.so" ("Vantrel.dll" on Windows;
// nothing when the path is empty, so every library call is answered "not found"). The one way the
// tests, the benchmarks and ./run start it. Stopped with SIGTERM (on Windows: terminated) when the
// object goes.
class ServiceProcess {
  public:
    explicit ServiceProcess(const std::string& servicePath, const std::string& libraryPath,
                            const ServiceOptions& options = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    unsigned short port() const { return port_; }
    std::string BaseAddress() const;
    const std::string& libraryDir() const { return libraryDir_.path(); }
    // Sends SIGTERM and waits; the exit status as waitpid reports it (Windows: the exit code).
    int Stop();

  private:
    TempFolder libraryDir_;
    std::intptr_t process_ = -1;  // the pid; on Windows the process handle
    unsigned short port_ = 0;
};

// Runs a program (found on PATH when the name has no "/") to its end; its exit code, or -1 when
// it did not exit normally.
int RunProgram(const std::string& path, const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnvironment = {});
