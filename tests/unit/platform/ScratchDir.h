/*
 * Gives a test its own directory on disk and short calls to fill and inspect it. The constructor
 * either creates the folder or aborts the process, so the other members can rely on path_ naming a
 * folder that was made for this object. File names are appended to path_ as they stand, which
 * works because it ends in a slash. The destructor deletes the tree.
 */
#pragma once

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/Text.h"
#include "platform/Utf.h"

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir() {
#ifdef _WIN32
        // No mkdtemp: a random name, taken only when the folder did not exist before.
        std::random_device random;
        for (int attempt = 0;; ++attempt) {
            if (attempt == 100) std::abort();
            auto candidate =
                std::filesystem::temp_directory_path() / ("qmbench-" + std::to_string(random()));
            std::error_code error;
            // False means either that the name is taken or that creation failed, so both lead to
            // another name, up to 100 tries.
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate.string() + "/";
                break;
            }
        }
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "qmbench-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so pattern then holds the real name.
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern + "/";
#endif
    }
    ~ScratchDir() {
        // The error_code overload reports a failed removal here instead of throwing from the
        // destructor.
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
        std::error_code ignored;
        // Does not follow links, so a dangling symlink still counts as existing.
        const auto type = std::filesystem::symlink_status(file(name), ignored).type();
        return type != std::filesystem::file_type::not_found &&
               type != std::filesystem::file_type::none;
    }
    Bytes read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    std::string path_;
};
