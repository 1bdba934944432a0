#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "environment/Installation.h"
#include "environment/KeyProtection.h"
#include "environment/Logger.h"
#include "environment/PubStr.h"
#include "platform/ModulePath.h"
#include "platform/ScratchDir.h"
#include "platform/Utf.h"

using namespace environment;

namespace {

// Sets an environment variable (nullptr: unsets it) and restores the old value on destruction.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        Set(value);
    }
    ~EnvVar() { Set(old_ ? old_->c_str() : nullptr); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

  private:
    void Set(const char* value) {
        if (value) {
            ::setenv(name_, value, 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

// The test program lies in the build folder but in none of the folders the build marks, so it
// stands for an installed bench: settings and logs go to the user's folders, which the first
// write makes.
TEST(FilesFolder, AnInstalledBenchKeepsItsFilesInTheUsersFolders) {
    ASSERT_FALSE(platform::RunsFromBuildTree());
    ScratchDir home;
    const std::string xdgConfig = home.file("xdg-config");
    const std::string xdgData = home.file("xdg-data");
    struct {
        const char* what;
        const char* configHome;
        const char* dataHome;
        std::string settings;  // folder of config.ini
        std::string logs;      // default log folder
    } cases[] = {
        {"XDG folders set", xdgConfig.c_str(), xdgData.c_str(), xdgConfig + "/qmbench/",
         xdgData + "/qmbench/log/"},
        {"XDG folders unset", nullptr, nullptr, home.file(".config/qmbench/"),
         home.file(".local/share/qmbench/log/")},
        {"XDG folders empty", "", "", home.file(".config/qmbench/"),
         home.file(".local/share/qmbench/log/")},
        {"XDG folders relative", "relative-config", "relative-data", home.file(".config/qmbench/"),
         home.file(".local/share/qmbench/log/")},
    };
    EnvVar homeVar("HOME", home.path().c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EnvVar config("XDG_CONFIG_HOME", c.configHome);
        EnvVar data("XDG_DATA_HOME", c.dataHome);

        EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), u"");
        ASSERT_TRUE(WriteIniValue(u"InitParams", u"Url", u"http://x"));
        EXPECT_EQ(ReadIniValue(u"InitParams", u"url"), u"http://x");
        EXPECT_TRUE(home.exists(c.settings.substr(home.path().size()) + "config.ini"));

        TLogger logger(nullptr, u" ");
        logger.WriteLog(u"line", 0);
        EXPECT_TRUE(home.exists(c.logs.substr(home.path().size())));
        std::filesystem::remove_all(home.file(".config"));
        std::filesystem::remove_all(home.file(".local"));
    }
}

// A folder that cannot be made (a file stands in its way) fails the write quietly, as any
// other write failure of the settings file does.
TEST(FilesFolder, AUserFolderThatCannotBeMadeFailsTheWriteQuietly) {
    ScratchDir home;
    home.put("blocked", "a file");
    EnvVar config("XDG_CONFIG_HOME", home.file("blocked").c_str());
    EXPECT_FALSE(WriteIniValue(u"InitParams", u"Url", u"http://x"));
    EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), u"");
}

// Under a umask that lets the group write (002) the folders an installed bench makes in the
// user's home are the user's alone all the same: the key that protects the stored application key
// lies there, and whoever may replace it with a key of their own can read what is stored next.
// Under one that takes the owner's own write bit (0277) they are still the user's to use.
TEST(FilesFolder, TheFoldersAnInstalledBenchMakesAreTheUsersAlone) {
    for (const mode_t mask : {mode_t{002}, mode_t{0277}}) {
        ScratchDir home;
        EnvVar homeVar("HOME", home.path().c_str());
        EnvVar config("XDG_CONFIG_HOME", nullptr);
        EnvVar data("XDG_DATA_HOME", nullptr);
        EnvVar dataDir("QMBENCH_DATA_DIR", nullptr);
        EnvVar registryDir("QMBENCH_REGISTRY_DIR", nullptr);
        const mode_t before = ::umask(mask);
        const bool saved = WriteIniValue(u"InitParams", u"AppKey", ProtectText(u"secret"));
        TLogger(nullptr, u"").WriteLog(u"line", 0);
        RegisterAssistant(u"/opt/assistant/");
        ::umask(before);
        ASSERT_TRUE(saved) << "umask " << mask;
        for (const char* folder :
             {".config", ".config/qmbench", ".config/qmbench/registry", ".local", ".local/share",
              ".local/share/qmbench", ".local/share/qmbench/log"}) {
            struct stat st {};
            ASSERT_EQ(::stat(home.file(folder).c_str(), &st), 0) << folder;
            EXPECT_EQ(st.st_mode & 07777, 0700u) << folder << ", umask " << mask;
        }
    }
}

}  // namespace

// The reference library's state goes beside the installed bench's other data, where the
// installed service's launcher puts it too; a state file the caller named is kept.
TEST(FilesFolder, AnInstalledBenchNamesTheReferenceLibrarysStateInTheUsersDataFolder) {
    ASSERT_FALSE(platform::RunsFromBuildTree());
    struct {
        const char* what;
        const char* given;
        std::string expected;
    } cases[] = {
        {"none given", nullptr, "/data/home/qmbench/vantrel.state"},
        {"an empty one", "", "/data/home/qmbench/vantrel.state"},
        {"one given", "/elsewhere/state", "/elsewhere/state"},
    };
    EnvVar data("XDG_DATA_HOME", "/data/home");
    for (const auto& c : cases) {
        EnvVar state("QMBENCH_VANTREL_STATE", c.given);
        NameReferenceLibraryState();
        const char* named = std::getenv("QMBENCH_VANTREL_STATE");
        EXPECT_EQ(named ? std::string(named) : std::string(), c.expected) << c.what;
    }
}
