// The bench's own settings in section Bench of config.ini.
#include "pages/SettingsTable.h"
#include "support/PagesFixture.h"

// Puts a config.ini in the fixture's directory for each row of a table, or removes it, and then
// reads both timeouts through ReadBenchSetting. The rows share one directory and run in order, so
// they also show that a value does not outlive its file: "one set" expects 0 for the connect
// timeout although the row before it had set 5.
class BenchSettingsTest : public PagesFixture {};

TEST_F(BenchSettingsTest, TimeoutsAreWholeSecondsWithNoneAsTheDefault) {
    struct {
        const char* name;
        const char* section;  // nullptr: no config.ini at all
        // Expected seconds; text that is not wholly a decimal number gives 0, not its leading
        // digits, so 5s does not read as 5.
        int connect, read;
    } cases[] = {
        {"no file", nullptr, 0, 0},
        {"no section", "[InitParams]\r\nUrl=x\r\n", 0, 0},
        {"set", "[Bench]\r\nConnectTimeoutSeconds=5\r\nReadTimeoutSeconds=30\r\n", 5, 30},
        {"one set", "[Bench]\r\nReadTimeoutSeconds=7\r\n", 0, 7},
        {"blank", "[Bench]\r\nConnectTimeoutSeconds=\r\nReadTimeoutSeconds=  \r\n", 0, 0},
        {"blanks around", "[Bench]\r\nConnectTimeoutSeconds= 4\t\r\nReadTimeoutSeconds=\t9 \r\n", 4,
         9},
        {"garbage", "[Bench]\r\nConnectTimeoutSeconds=ten\r\nReadTimeoutSeconds=5s\r\n", 0, 0},
        {"fractions", "[Bench]\r\nConnectTimeoutSeconds=1.5\r\nReadTimeoutSeconds=0x10\r\n", 0, 0},
        {"negative", "[Bench]\r\nConnectTimeoutSeconds=-1\r\nReadTimeoutSeconds=-300\r\n", 0, 0},
        {"large", "[Bench]\r\nConnectTimeoutSeconds=86400\r\nReadTimeoutSeconds=2147483647\r\n",
         86400, 2147483647},
        {"beyond an int",
         "[Bench]\r\nConnectTimeoutSeconds=99999999999\r\n"
         "ReadTimeoutSeconds=-99999999999\r\n",
         0, 0},
        {"other section's keys", "[InitParams]\r\nConnectTimeoutSeconds=5\r\n", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.section) {
            writeConfig(c.section);
        } else {
            // There may be no file to delete, so the result is ignored.
            std::remove((dir() + "/config.ini").c_str());
        }
        EXPECT_EQ(pages::ReadBenchSetting(pages::kConnectTimeoutSeconds), c.connect);
        EXPECT_EQ(pages::ReadBenchSetting(pages::kReadTimeoutSeconds), c.read);
    }
}
