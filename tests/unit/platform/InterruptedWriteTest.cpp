#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/DataProtection.h"
#include "platform/FileSystem.h"
#include "platform/ProfileFile.h"
#include "platform/Registry.h"
#include "platform/ScratchDir.h"
#include "platform/Utf.h"

namespace reg = platform::registry;

namespace {

std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Runs write in a child that stops itself once the temporary file of `target` is complete,
// then kills it there with SIGKILL. False when the child never reached that point.
bool KillWriterBeforeRename(const std::string& target, const std::function<void()>& write) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QMBENCH_TEST_STOP_BEFORE_RENAME", target.c_str(), 1);
        try {
            write();
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, WUNTRACED) != pid) return false;
    bool stopped = WIFSTOPPED(status);
    ::kill(pid, SIGKILL);
    if (stopped) ::waitpid(pid, &status, 0);
    return stopped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class InterruptedWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        reg::SetStoreDirectoryForTesting(dir.text());
        platform::SetDataProtectionDirectoryForTesting(dir.text());
    }
    void TearDown() override {
        reg::SetStoreDirectoryForTesting(u"");
        platform::SetDataProtectionDirectoryForTesting(u"");
    }

    ScratchDir dir;
};

// Every writer of a file is killed after writing its temporary file and before moving it into
// place, several times over: the file keeps what it had, and once a later write has finished
// the folder holds the file and its lock file and nothing else.
TEST_F(InterruptedWrite, AKilledWriteLeavesNothingTheNextWriteDoesNotTakeOver) {
    const Text ini = dir.text() + u"config.ini";
    auto readIni = [&] {
        return platform::profile::ReadString(ini, u"InitParams", u"Url").value_or(u"<none>");
    };
    auto readReg = [] {
        auto key = reg::Key::Open(reg::Root::ClassesRoot, u"A\\B", reg::Access::Read);
        if (!key) return Text(u"<none>");
        return platform::FromUtf8Lossy(key->Query(u"").value.data.substr(0, 1));
    };
    struct Case {
        const char* file;
        std::function<void(const char*)> write;  // writes the given one-letter value
        std::function<Text()> read;
    } cases[] = {
        {"config.ini",
         [&](const char* v) {
             platform::profile::WriteString(ini, u"InitParams", u"Url", platform::FromUtf8Lossy(v));
         },
         readIni},
        {"HKEY_CLASSES_ROOT.reg",
         [](const char* v) {
             reg::WriteString(reg::Root::ClassesRoot, u"A\\B", u"", platform::FromUtf8Lossy(v));
         },
         readReg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = c.file;
        c.write("a");
        for (const char* killed : {"b", "c", "d"}) {
            ASSERT_TRUE(KillWriterBeforeRename(file, [&] { c.write(killed); }));
            EXPECT_EQ(c.read(), u"a");
        }
        c.write("e");
        EXPECT_EQ(c.read(), u"e");
        EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{file, file + ".lock"}));
        std::filesystem::remove(dir.file(file));
        std::filesystem::remove(dir.file(file + ".lock"));
    }

    // The key file is written once; a maker killed before it is in place leaves no key, and the
    // next one makes it.
    ASSERT_TRUE(KillWriterBeforeRename("protection.key", [] { platform::ProtectData("x"); }));
    EXPECT_FALSE(dir.exists("protection.key"));
    const Bytes blob = platform::ProtectData("secret");
    EXPECT_EQ(platform::UnprotectData(blob), Bytes("secret"));
    EXPECT_EQ(Listing(dir.path()),
              (std::set<std::string>{"protection.key", "protection.key.lock"}));
}

// Writers that hold no lock on the target still never write into each other's temporary file
// nor into the live one: every read sees one writer's contents whole, and none is left over.
TEST_F(InterruptedWrite, UnlockedWritersOfOneFileNeverMixTheirContents) {
    const Text target = dir.text() + u"state";
    const std::vector<Bytes> contents = {Bytes(4096, 'a'), Bytes(100, 'b'), Bytes(7000, 'c')};
    ASSERT_TRUE(platform::ReplaceFileAtomically(target, contents[0]));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            auto read = platform::ReadFileBytes(target);
            if (!read || std::find(contents.begin(), contents.end(), *read) == contents.end()) {
                ++torn;
            }
        }
    });
    std::vector<std::thread> writers;
    for (const Bytes& mine : contents) {
        writers.emplace_back([&target, &mine] {
            for (int i = 0; i < 60; ++i) platform::ReplaceFileAtomically(target, mine);
        });
    }
    for (std::thread& w : writers) w.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"state"}));
}

}  // namespace
