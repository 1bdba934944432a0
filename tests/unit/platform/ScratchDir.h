#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Text.h"
#include "platform/Utf.h"

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qmbench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern + "/";
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Ends in "/".
    const std::string& path() const { return path_; }
    Text text() const { return platform::FromUtf8Lossy(path_); }
    std::string file(const std::string& name) const { return path_ + name; }

    void put(const std::string& name, const Bytes& contents) const {
        std::ofstream(file(name), std::ios::binary | std::ios::trunc) << contents;
    }
    bool exists(const std::string& name) const {
        struct stat st {};
        return ::lstat(file(name).c_str(), &st) == 0;
    }
    Bytes read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    std::string path_;
};
