/*
 * Checks that ProtectText turns a text into a "qmp1:" value that UnprotectText can turn back,
 * using a key file in a per-user data folder. Protecting makes the key if there is none and throws
 * if the key cannot be made or is not acceptable; unprotecting hands back its input when it cannot
 * recover a text. The fixture redirects both the data folder and the executable's folder to
 * scratch directories. Further tests store the value in config.ini, let several processes make the
 * key at once, and follow the environment variables that choose the folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "environment/KeyProtection.h"
#include "environment/PubStr.h"
#include "platform/BenchError.h"
#include "platform/DataProtection.h"
#include "platform/ModulePath.h"
#include "platform/ScratchDir.h"
#include "platform/Utf.h"

using namespace environment;
using platform::ToUtf8;
using platform::U;

namespace {

// Two separate directories: keys receives protection.key, and exe takes the place of the
// executable's folder, where config.ini is written. Both redirections are reset after each test
// because they outlive the fixture.
class KeyProtection : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetDataProtectionDirectoryForTesting(keys.text());
        platform::SetExecutableDirectoryForTesting(exe.text());
    }
    void TearDown() override {
        platform::SetDataProtectionDirectoryForTesting(u"");
        platform::SetExecutableDirectoryForTesting(u"");
    }

    ScratchDir keys;
    ScratchDir exe;
};

TEST_F(KeyProtection, ProtectedFormHidesTheKeyAndUnprotectsToIt) {
    // An empty text stays empty and gets no prefix, so an unset value remains recognisable as
    // unset.
    EXPECT_EQ(ProtectText(u""), u"");
    const Text cases[] = {u"secret-app-key", U("密钥：中文"), Text(3000, u'k')};
    for (const Text& plain : cases) {
        Text stored = ProtectText(plain);
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for the prefix.
        EXPECT_EQ(stored.rfind(u"qmp1:", 0), 0u) << ToUtf8(stored);
        EXPECT_EQ(stored.find(plain), Text::npos) << ToUtf8(plain);
        EXPECT_NE(ProtectText(plain), stored) << "same nonce twice for " << ToUtf8(plain);
        EXPECT_EQ(UnprotectText(stored), plain) << ToUtf8(plain);
    }
    // The key file is a by-product of the first ProtectText call with a text to protect: 32 bytes
    // that only the owner can read and write.
    struct stat st {};
    ASSERT_EQ(::stat(keys.file("protection.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST_F(KeyProtection, ValuesThatDoNotUnprotectComeBackUnchanged) {
    Text good = ProtectText(u"secret");
    Text flipped = good;
    // The prefix fills indexes 0 to 4, so index 10 lies inside the encoded part. Swapping one
    // base64 letter for another keeps the value well formed, which leaves only a check of the
    // content to notice the change.
    flipped[10] = flipped[10] == u'A' ? u'B' : u'A';
    Text otherUser;
    {
        ScratchDir otherKeys;
        // Stands for a second user by making a value under a different key. The folder is switched
        // back before the scope ends, so that good is tried against its own key and the setting
        // does not outlast otherKeys.
        platform::SetDataProtectionDirectoryForTesting(otherKeys.text());
        otherUser = ProtectText(u"secret");
        platform::SetDataProtectionDirectoryForTesting(keys.text());
    }
    // Covers the ways a value can fail: no prefix, nothing or no base64 after it, too few bytes, a
    // prefix in the wrong case, a lost tail, a changed letter and a foreign key. The prefix is
    // compared exactly, so "QMP1:" makes the value ordinary text.
    const Text cases[] = {
        u"plain-key-from-an-older-file",
        u"",
        u"qmp1:",
        u"qmp1:not base64!",
        u"qmp1:QUJD",  // too short to be a protected value
        u"QMP1:" + good.substr(5),
        good.substr(0, good.size() - 4),
        flipped,
        otherUser,
    };
    for (const Text& stored : cases) {
        EXPECT_EQ(UnprotectText(stored), stored) << ToUtf8(stored);
    }
}

TEST_F(KeyProtection, UnprotectingWithoutAKeyMakesNone) {
    EXPECT_EQ(UnprotectText(u"qmp1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
              u"qmp1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    // Only protecting may create a key. One made while reading could not open a value stored
    // earlier.
    EXPECT_FALSE(keys.exists("protection.key"));
}

TEST_F(KeyProtection, KeyFolderThatCannotBeMadeIsAnError) {
    // A regular file stands where a parent folder is needed, so creating the folder fails even for
    // root.
    keys.put("plain", "x");
    platform::SetDataProtectionDirectoryForTesting(keys.text() + u"plain/qmbench/");
    EXPECT_THROW(ProtectText(u"secret"), BenchError);
}

// A key in a folder others can write to, or a key file others can read or that another user
// owns, may have been planted by someone who can read it: it is neither used nor replaced, and
// nothing is protected with it.
TEST_F(KeyProtection, AKeyThatIsNotTheUsersAloneIsNotUsed) {
    // Done first because it creates the key file that the cases then spoil.
    const Text stored = ProtectText(u"secret");
    const std::string file = keys.file("protection.key");
    const std::string folder = keys.file("");
    struct {
        const char* what;
        // Only root can change a file's owner, so the case is skipped for ordinary users. A group
        // of -1 leaves the group as it was.
        bool needsRoot;  // to give a file away
        std::function<void()> spoil;
        std::function<void()> mend;
    } cases[] = {
        {"a folder others can write to", false, [&] { ::chmod(folder.c_str(), 0777); },
         [&] { ::chmod(folder.c_str(), 0700); }},
        {"a key file others can read", false, [&] { ::chmod(file.c_str(), 0644); },
         [&] { ::chmod(file.c_str(), 0600); }},
        {"a key file of another user", true,
         [&] { ASSERT_EQ(::chown(file.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)), 0); },
         [&] { ::chown(file.c_str(), ::geteuid(), static_cast<gid_t>(-1)); }},
    };
    const std::string key = keys.read("protection.key");
    for (const auto& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) continue;
        // While spoiled, reading falls back to the stored text, protecting throws and the file
        // keeps its bytes. Mending must restore the permissions because the cases share one
        // folder, and the final read shows that the refusal did not stick.
        c.spoil();
        EXPECT_EQ(UnprotectText(stored), stored) << c.what;
        EXPECT_THROW(ProtectText(u"more"), BenchError) << c.what;
        EXPECT_EQ(keys.read("protection.key"), key) << c.what;
        c.mend();
        EXPECT_EQ(UnprotectText(stored), u"secret") << c.what;
    }
}

TEST_F(KeyProtection, DamagedKeyFileIsNotReplaced) {
    // Five bytes are no complete key. Replacing the file would make everything protected with the
    // original key unreadable for good, so the error must leave it untouched.
    keys.put("protection.key", "short");
    EXPECT_THROW(ProtectText(u"secret"), BenchError);
    EXPECT_EQ(keys.read("protection.key"), "short");
}

TEST_F(KeyProtection, SettingsHoldTheProtectedFormAndStillReadAPlainKey) {
    ASSERT_TRUE(WriteIniValue(u"InitParams", u"AppKey", ProtectText(u"typed-app-key")));
    EXPECT_EQ(exe.read("config.ini").find("typed-app-key"), Bytes::npos);
    // Reading with the name in lower case shows that value names match whatever their case.
    EXPECT_EQ(UnprotectText(ReadIniValue(u"InitParams", u"appkey")), u"typed-app-key");

    // Lacks the prefix, so UnprotectText returns it as it stands; that is how settings with an
    // unprotected key keep working.
    exe.put("config.ini", "[InitParams]\nAppKey=plain-app-key\n");
    EXPECT_EQ(UnprotectText(ReadIniValue(u"InitParams", u"AppKey")), u"plain-app-key");
}

// Processes that start together on a fresh account must settle on one key, or some of them
// would store values nobody can read later.
TEST_F(KeyProtection, ProcessesStartingTogetherAgreeOnOneKey) {
    constexpr int kProcesses = 6;
    // Used as a starting gate: no byte is ever sent. The children block in read until the last
    // write end is closed, which releases them together. Each child therefore closes its own copy
    // of the write end first; otherwise it would hold the gate shut for itself.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            char byte;
            (void)!::read(go[0], &byte, 1);  // returns when the parent closes its end
            Text stored = ProtectText(u"key-" + platform::FromUtf8Lossy(std::to_string(p)));
            std::string name = "value-" + std::to_string(p);
            // The child's memory is not shared with the parent, so the result travels through a
            // file. Leaving by _exit then skips the fixture's teardown and the exit handlers,
            // which belong to the parent.
            exe.put(name, ToUtf8(stored));
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    // All children must have ended before their files are read and the key folder is listed.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p) {
        Text stored = platform::FromUtf8Lossy(exe.read("value-" + std::to_string(p)));
        // A value made with a different key than the one left on disk would come back as its
        // "qmp1:" text and fail this comparison.
        EXPECT_EQ(UnprotectText(stored), u"key-" + platform::FromUtf8Lossy(std::to_string(p)))
            << "process " << p;
    }
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(keys.path())) {
        left.insert(entry.path().filename().string());
    }
    // The makers' lock file stays; temporary files do not.
    EXPECT_EQ(left, (std::set<std::string>{"protection.key", "protection.key.lock"}))
        << "temporary files left";
}

// Uses no fixture, since a folder set through the testing hook would leave the environment nothing
// to decide.
TEST(DataProtectionFolder, FollowsOverrideThenEnvironmentThenUserFolders) {
    // The folder is observable through where the key file appears.
    ScratchDir root;
    const char* names[] = {"QMBENCH_DATA_DIR", "XDG_DATA_HOME", "HOME"};
    // The environment belongs to the whole process, so it is put back at the end. The optional
    // keeps a variable that was not set apart from one set to an empty text.
    std::vector<std::optional<std::string>> saved;
    for (const char* n : names) {
        const char* v = std::getenv(n);
        saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    // A null entry unsets the variable. QMBENCH_DATA_DIR is used exactly as given, XDG_DATA_HOME
    // gets qmbench appended, and HOME gets .local/share/qmbench.
    struct {
        const char* dataDir;
        const char* dataHome;
        const char* expectedKey;  // relative to root
    } cases[] = {
        {"env", "xdg", "env/protection.key"},
        {nullptr, "xdg", "xdg/qmbench/protection.key"},
        {nullptr, nullptr, "home/.local/share/qmbench/protection.key"},
    };
    for (const auto& c : cases) {
        auto set = [&](const char* name, const char* sub) {
            sub ? ::setenv(name, root.file(sub).c_str(), 1) : ::unsetenv(name);
        };
        set("QMBENCH_DATA_DIR", c.dataDir);
        set("XDG_DATA_HOME", c.dataHome);
        set("HOME", "home");
        // Each case expects the key in a new place, so the folder has to be worked out again on
        // each call and not remembered from the first.
        ProtectText(u"x");
        EXPECT_TRUE(root.exists(c.expectedKey)) << c.expectedKey;
    }
    // A relative XDG folder would follow the working folder: it is ignored.
    std::filesystem::remove_all(root.file("home"));
    ::setenv("XDG_DATA_HOME", "relative-xdg", 1);
    ::setenv("HOME", root.file("home").c_str(), 1);
    // The last case of the table left a key at this same path; with home removed beforehand,
    // finding one now proves that this call made it.
    ProtectText(u"x");
    EXPECT_TRUE(root.exists("home/.local/share/qmbench/protection.key"));
    for (size_t i = 0; i < saved.size(); ++i) {
        saved[i] ? ::setenv(names[i], saved[i]->c_str(), 1) : ::unsetenv(names[i]);
    }
}

}  // namespace
