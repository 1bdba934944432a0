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

// The reference component service run as a child process on a free loopback port, with a
// library folder of its own that holds the reference library as "Vantrel.so" ("Vantrel.dll" on
// Windows). Stopped with SIGTERM (on Windows: terminated) when the object goes.
class ServiceProcess {
  public:
    // Extra arguments follow "--port 0 --library-dir <folder>". A file limit above 0 caps the
    // service's open descriptors, so running out of them can be tried cheaply.
    explicit ServiceProcess(const std::string& servicePath, const std::string& libraryPath,
                            const std::vector<std::string>& extraArgs = {}, long fileLimit = 0);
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

// Runs a program to its end; its exit code, or -1 when it did not exit normally.
int RunProgram(const std::string& path, const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnvironment = {});
