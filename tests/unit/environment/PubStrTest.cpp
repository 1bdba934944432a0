/*
 * Checks how single entries are read from and written to config.ini, and in the last test how
 * three helpers cut text by counts. The settings tests make a scratch folder pass for the
 * executable's directory, so ReadIniValue and WriteIniValue work on a real file there. Most of
 * them put raw bytes in place, call the two functions, then compare the bytes left behind as well
 * as the values, because line ends, encoding and untouched lines must survive a write. The
 * directory and code page overrides live outside the fixture, so they have to be set before the
 * calls and set again after each test. File modes, links, pipes and fork make these tests POSIX
 * only.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "environment/PubStr.h"
#include "platform/Ansi.h"
#include "platform/ModulePath.h"
#include "platform/ScratchDir.h"
#include "platform/Utf.h"

using namespace environment;
using platform::ToUtf8;
using platform::U;

namespace {

// gtest builds a new fixture object for each test, so no test sees the config.ini of another. The
// folder exists before SetUp runs and is destroyed only after TearDown.
class SettingsFile : public ::testing::Test {
  protected:
    // The text of the folder has to end in a separator: tests below append names such as
    // "plain-file/" straight to it.
    void SetUp() override { platform::SetExecutableDirectoryForTesting(dir.text()); }
    // Both overrides are set again here and not at the end of the test bodies, because a failed
    // ASSERT leaves a body early while gtest still runs TearDown.
    void TearDown() override {
        platform::SetExecutableDirectoryForTesting(u"");
        platform::Ansi::SetCodePageForTesting("");
    }

    Bytes Contents() const { return dir.read("config.ini"); }
    void Put(const Bytes& contents) const { dir.put("config.ini", contents); }

    ScratchDir dir;
};

// Splits at LF only, so a CR stays on its line. A last line without LF counts, and a final LF adds
// no empty line: "[A]\nk=v\n" and "[A]\nk=v" both give two lines.
std::vector<std::string> Lines(const Bytes& contents) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < contents.size()) {
        size_t end = contents.find('\n', pos);
        if (end == Bytes::npos) end = contents.size();
        lines.push_back(contents.substr(pos, end - pos));
        // When no LF was left, end is the size and pos moves one past it; the loop test uses "<",
        // so that ends the walk.
        pos = end + 1;
    }
    return lines;
}

TEST_F(SettingsFile, WithoutFileReadsEmptyAndFirstWriteCreatesSectionAndEntry) {
    EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), u"");
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(dir.exists("config.ini"));

    EXPECT_TRUE(WriteIniValue(u"InitParams", u"Url", u"http://127.0.0.1/init"));
    EXPECT_EQ(Contents(), "[InitParams]\nUrl=http://127.0.0.1/init\n");
    EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), u"http://127.0.0.1/init");
    // A missing key and a missing section both read as empty text, the same as an entry stored
    // with an empty value, so a caller cannot tell these apart.
    EXPECT_EQ(ReadIniValue(u"InitParams", u"AppID"), u"");
    EXPECT_EQ(ReadIniValue(u"Other", u"Url"), u"");
}

TEST_F(SettingsFile, SectionsAndKeysMatchWithoutRegardToCase) {
    ASSERT_TRUE(WriteIniValue(u"InitParams", u"Url", u"first"));
    EXPECT_EQ(ReadIniValue(u"InitParams", u"url"), u"first");
    EXPECT_EQ(ReadIniValue(u"INITPARAMS", u"URL"), u"first");

    // Writing under another spelling replaces the entry instead of adding a second one.
    ASSERT_TRUE(WriteIniValue(u"initparams", u"url", u"second"));
    EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), u"second");
    // One header and one entry make two lines; a second entry under the other spelling would make
    // three.
    EXPECT_EQ(Lines(Contents()).size(), 2u) << Contents();
}

TEST_F(SettingsFile, EveryValueReadsBackUnchanged) {
    // Blanks, quotes, "=", brackets and ";" all mean something in common INI dialects, and a
    // reader that trims or unquotes would change them. The last case is the longest value that
    // still reads back whole.
    const Text cases[] = {
        u"",
        u"medical",
        U("经办人 测试"),
        u" leading blank",
        u"trailing blank ",
        u"\tTab\t",
        u"\"quoted\"",
        u"\"",
        u"a\"",
        u"\"a",
        u"a=b=c",
        u"[InitParams]",
        u";not a comment",
        U("😀 outside the basic plane"),
        Text(2047, u'中'),
    };
    // All cases go through the same file, so each write also has to find and replace the awkward
    // value left by the one before.
    for (const Text& value : cases) {
        ASSERT_TRUE(WriteIniValue(u"InitParams", u"AppKey", value)) << ToUtf8(value);
        EXPECT_EQ(ReadIniValue(u"InitParams", u"AppKey"), value) << ToUtf8(value);
    }
}

TEST_F(SettingsFile, LongValueIsWrittenWholeAndReadAsItsFirst2047Characters) {
    // One-byte and three-byte characters alternate to tell a limit in UTF-16 units from one in
    // bytes. The 3000 units take 6000 bytes in UTF-8, and the 2047 units that are read back take
    // 1024 + 1023 * 3 = 4093.
    Text value;
    for (int i = 0; i < 3000; ++i)
        value.push_back(i % 2 ? u'中' : static_cast<char16_t>(u'a' + i % 26));
    ASSERT_TRUE(WriteIniValue(u"InitParams", u"Url", value));
    // The cut belongs to reading alone: the file holds the full value.
    EXPECT_NE(Contents().find(ToUtf8(value)), Bytes::npos);
    EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), value.substr(0, 2047));
}

TEST_F(SettingsFile, WriteReplacesOneEntryAndKeepsEveryOtherLine) {
    // The first case has a Url in [Other] too, which must not be taken for the one in
    // [InitParams]. A new key goes directly below the section's last entry, above the blank line
    // that separates it from the next header. A last line without a line end gets one first, or
    // the new header would be glued to "k=v".
    struct {
        const char* name;
        Bytes before;
        const char16_t* key;
        Bytes after;
    } cases[] = {
        {"replace in place, CR LF kept",
         "; saved by hand\r\n[Other]\r\nUrl=elsewhere\r\n\r\n[InitParams]\r\nUrl=old\r\n"
         "AppID = 7\r\n",
         u"Url",
         "; saved by hand\r\n[Other]\r\nUrl=elsewhere\r\n\r\n[InitParams]\r\nUrl=new\r\n"
         "AppID = 7\r\n"},
        {"new key after the section's last entry", "[InitParams]\nUrl=u\n\n[Other]\nk=v\n",
         u"Version", "[InitParams]\nUrl=u\nVersion=new\n\n[Other]\nk=v\n"},
        {"new section after a last line without line end", "[Other]\nk=v", u"Url",
         "[Other]\nk=v\n[InitParams]\nUrl=new\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[InitParams]\nUrl=old\n", u"Url",
         "\xEF\xBB\xBF[InitParams]\nUrl=new\n"},
    };
    for (const auto& c : cases) {
        Put(c.before);
        ASSERT_TRUE(WriteIniValue(u"InitParams", c.key, u"new")) << c.name;
        EXPECT_EQ(Contents(), c.after) << c.name;
    }
}

// Gives the bytes of a UTF-16LE file, mark included. The text must end in a zero unit, which is
// not written.
Bytes Utf16Le(const char16_t* text) {
    Bytes out = "\xFF\xFE";
    for (const char16_t* c = text; *c; ++c) {
        // Low byte first: U+4E2D becomes 2D 4E. Bytes are pushed one at a time because ASCII units
        // have a zero high byte, which would end a C string.
        out.push_back(static_cast<char>(*c & 0xFF));
        out.push_back(static_cast<char>(*c >> 8));
    }
    return out;
}

// Files kept by an older bench or saved by a Windows editor: their entries are read, and a write
// keeps their line ends, encoding and every other byte.
TEST_F(SettingsFile, FilesOfOtherEditorsAreReadAndKeepTheirForm) {
    // Fixes the code page so that the bytes D6 D0 CE C4 mean 中文 on any machine.
    platform::Ansi::SetCodePageForTesting("CP936");
    struct {
        const char* name;
        Bytes before;
        const char16_t* key;
        Text value;   // what the key reads before the write
        Bytes after;  // once AppID is written
    } cases[] = {
        {"CR line ends", "[InitParams]\rUrl=u\rVersion=2.0\r", u"Version", u"2.0",
         "[InitParams]\rUrl=u\rVersion=2.0\rAppID=new\r"},
        {"CR line ends, new section", "[Other]\rk=v", u"k", u"",
         "[Other]\rk=v\r[InitParams]\rAppID=new\r"},
        {"UTF-16LE with its mark", Utf16Le(u"[InitParams]\r\nUrl=\u4E2D x\r\n"), u"Url", U("中 x"),
         Utf16Le(u"[InitParams]\r\nUrl=\u4E2D x\r\nAppID=new\r\n")},
        {"ANSI code page", "[InitParams]\r\nIndustryType=\xD6\xD0\xCE\xC4\r\n", u"IndustryType",
         U("中文"), "[InitParams]\r\nIndustryType=\xD6\xD0\xCE\xC4\r\nAppID=new\r\n"},
        {"UTF-8 before the ANSI code page", "[InitParams]\nIndustryType=\xE4\xB8\xAD\n",
         u"IndustryType", U("中"), "[InitParams]\nIndustryType=\xE4\xB8\xAD\nAppID=new\n"},
        {"byte-order mark only", "\xEF\xBB\xBF", u"Url", u"",
         "\xEF\xBB\xBF[InitParams]\nAppID=new\n"},
    };
    for (const auto& c : cases) {
        Put(c.before);
        EXPECT_EQ(ReadIniValue(u"InitParams", c.key), c.value) << c.name;
        ASSERT_TRUE(WriteIniValue(u"InitParams", u"AppID", u"new")) << c.name;
        EXPECT_EQ(Contents(), c.after) << c.name;
        EXPECT_EQ(ReadIniValue(u"InitParams", u"AppID"), u"new") << c.name;
        // Reading the old key again catches a write that keeps the bytes but changes how the file
        // as a whole is decoded.
        EXPECT_EQ(ReadIniValue(u"InitParams", c.key), c.value) << c.name << ", after the write";
    }
}

// Short ANSI texts are often valid UTF-8 by chance ("专业" in GBK reads as two Hebrew and Cyrillic
// letters): the file as a whole decides. A write keeps an ANSI file ANSI while the code page holds
// the entry, and makes the whole file UTF-8 when it does not.
TEST_F(SettingsFile, AnAnsiFileIsReadAsOneAndStaysOne) {
    platform::Ansi::SetCodePageForTesting("CP936");
    // The AppID bytes D7 A8 D2 B5 are valid UTF-8 on their own. The Url value starts with B7, a
    // continuation byte that cannot begin a UTF-8 sequence, so it is this other entry that marks
    // the file as ANSI.
    const Bytes before = "[InitParams]\r\nUrl=\xB7\xFE\xCE\xF1\r\nAppID=\xD7\xA8\xD2\xB5\r\n";
    struct {
        const char* name;
        Text written;  // as AppID
        Bytes after;
    } cases[] = {
        {"a value the code page holds", U("医院"),
         "[InitParams]\r\nUrl=\xB7\xFE\xCE\xF1\r\nAppID=\xD2\xBD\xD4\xBA\r\n"},
        {"a value it lacks", U("医😀"),
         "[InitParams]\r\nUrl=\xE6\x9C\x8D\xE5\x8A\xA1\r\nAppID=\xE5\x8C\xBB\xF0\x9F\x98\x80\r\n"},
    };
    for (const auto& c : cases) {
        Put(before);
        EXPECT_EQ(ReadIniValue(u"InitParams", u"AppID"), U("专业")) << c.name;
        ASSERT_TRUE(WriteIniValue(u"InitParams", u"AppID", c.written)) << c.name;
        EXPECT_EQ(Contents(), c.after) << c.name;
        EXPECT_EQ(ReadIniValue(u"InitParams", u"AppID"), c.written) << c.name;
        // In the second case the bytes of Url change from B7 FE CE F1 to E6 9C 8D E5 8A A1
        // although only AppID was written; the text they stand for must not.
        EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), U("服务")) << c.name;
    }
}

// The file is replaced, not rewritten in place: the replacement must keep the old file's mode.
TEST_F(SettingsFile, ReplacementKeepsTheFilesPermissions) {
    Put("[InitParams]\nUrl=u\n");
    // A file created with mode 0666 under the usual umask 022 gets 0644, so 0640 shows whether the
    // mode was really carried over.
    ASSERT_EQ(::chmod(dir.file("config.ini").c_str(), 0640), 0);
    ASSERT_TRUE(WriteIniValue(u"InitParams", u"Url", u"v"));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("config.ini").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A file the user made read-only is not written, as a read-only file is not on Windows; reads go
// on. The mode bits decide even for root, who passes every access check.
TEST_F(SettingsFile, ReadOnlyFileIsLeftAloneAndTheWriteReturnsFalse) {
    const Bytes before = "[InitParams]\nUrl=kept\n";
    Put(before);
    ASSERT_EQ(::chmod(dir.file("config.ini").c_str(), 0444), 0);
    EXPECT_FALSE(WriteIniValue(u"InitParams", u"Url", u"changed"));
    // Adding a key is refused just as replacing one is.
    EXPECT_FALSE(WriteIniValue(u"InitParams", u"AppID", u"added"));
    EXPECT_EQ(Contents(), before);
    EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), u"kept");
    EXPECT_FALSE(dir.exists("config.ini.tmp"));
}

// Settings kept with the user's other files through a link: the link stays and its file changes.
TEST_F(SettingsFile, LinkedFileStaysLinkedAndItsTargetIsWritten) {
    ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0755), 0);
    dir.put("elsewhere/bench.ini", "; mine\n[InitParams]\nUrl=old\n");
    // A relative link target is resolved from the link's own folder, so this works whatever the
    // current directory is.
    ASSERT_EQ(::symlink("elsewhere/bench.ini", dir.file("config.ini").c_str()), 0);
    ASSERT_TRUE(WriteIniValue(u"InitParams", u"Url", u"new"));
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and could never report a link.
    ASSERT_EQ(::lstat(dir.file("config.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(dir.read("elsewhere/bench.ini"), "; mine\n[InitParams]\nUrl=new\n");
    EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), u"new");
}

// A pipe in the file's place (or named by its link) would block the bench at start for good: it
// reads as no file, and no write puts a file in its place.
TEST_F(SettingsFile, PipeInPlaceOfTheFileIsNeitherReadNorReplaced) {
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
    struct {
        const char* name;
        // Run inside the loop, since both cases need the name config.ini and the earlier occupant
        // has to be unlinked first.
        std::function<void()> arrange;
        const char* pipe;  // what must still be a pipe afterwards
    } cases[] = {
        {"the file itself", [&] { ::mkfifo(dir.file("config.ini").c_str(), 0644); }, "config.ini"},
        {"named by a link", [&] { ::symlink("pipe", dir.file("config.ini").c_str()); }, "pipe"},
    };
    for (const auto& c : cases) {
        ::unlink(dir.file("config.ini").c_str());
        c.arrange();
        // Nothing has the pipe open for writing, so a plain blocking open would never return: a
        // fault here shows as a hanging test, not as a failed check.
        EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), u"") << c.name;
        EXPECT_FALSE(WriteIniValue(u"InitParams", u"Url", u"v")) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(c.pipe).c_str(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.name;
    }
}

// Written as they are, these would read back as something else: a line break would start a new
// line, and key "Ur=l" with value "v" would come back as key "Ur" with value "l=v". The value with
// a zero inside is built with its length, 10, because the zero would otherwise end it.
TEST_F(SettingsFile, NamesAndValuesTheFormatCannotHoldAreRefused) {
    const Bytes before = "[InitParams]\nUrl=kept\n";
    struct {
        TextView section;
        TextView key;
        TextView value;
    } cases[] = {
        {u"InitParams", u"Url", u"line\r\nbreak"},
        {u"InitParams", u"Url", u"line\nbreak"},
        {u"InitParams", u"Url", u"carriage\rreturn"},
        {u"InitParams", u"Url", TextView(u"nul\0inside", 10)},
        {u"InitParams", u"Ur=l", u"v"},
        {u"InitParams", u"  ", u"v"},
        {u"Init]Params", u"Url", u"v"},
        {u"", u"Url", u"v"},
    };
    for (const auto& c : cases) {
        Put(before);
        EXPECT_FALSE(WriteIniValue(c.section, c.key, c.value))
            << ToUtf8(c.section) << " / " << ToUtf8(c.key) << " / " << ToUtf8(c.value);
        EXPECT_EQ(Contents(), before) << ToUtf8(c.value);
    }
}

// Running as root, a directory without write permission still takes files, so the unwritable
// folder here is a path under a regular file: no user can create anything there.
TEST_F(SettingsFile, UnwritableFolderMakesWriteReturnFalseAndNothingElse) {
    dir.put("plain-file", "contents");
    platform::SetExecutableDirectoryForTesting(dir.text() + u"plain-file/");
    EXPECT_FALSE(WriteIniValue(u"InitParams", u"Url", u"v"));
    EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), u"");
    EXPECT_EQ(dir.read("plain-file"), "contents");
}

// A folder its owner made read-only takes nothing, not even the lock file; root included, whose
// writes the system would allow.
TEST_F(SettingsFile, ReadOnlyFolderMakesWriteReturnFalseAndCreatesNothing) {
    ASSERT_EQ(::mkdir(dir.file("locked").c_str(), 0755), 0);
    dir.put("locked/config.ini", "[InitParams]\nUrl=kept\n");
    // The order matters: the pass with the file comes first, then the file is removed for the pass
    // in which a write would have to create it.
    for (const bool fileThere : {true, false}) {
        if (!fileThere) {
            ASSERT_EQ(::unlink(dir.file("locked/config.ini").c_str()), 0);
        }
        // Comes after the unlink, which itself needs write permission on the folder.
        ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0555), 0);
        platform::SetExecutableDirectoryForTesting(dir.text() + u"locked/");
        EXPECT_FALSE(WriteIniValue(u"InitParams", u"Url", u"changed")) << fileThere;
        EXPECT_FALSE(dir.exists("locked/config.ini.lock"));
        EXPECT_FALSE(dir.exists("locked/config.ini.tmp"));
        // Gives the permission back so that the next pass can unlink the file.
        ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0755), 0);
    }
    EXPECT_FALSE(dir.exists("locked/config.ini"));
}

TEST_F(SettingsFile, SettingsPathThatIsAFolderIsLeftAlone) {
    ASSERT_EQ(::mkdir(dir.file("config.ini").c_str(), 0755), 0);
    dir.put("config.ini/inside", "x");
    EXPECT_FALSE(WriteIniValue(u"InitParams", u"Url", u"v"));
    EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), u"");
    EXPECT_EQ(dir.read("config.ini/inside"), "x");
}

// Entries count only below a complete header. "Url=orphan" follows a header without "]" and
// "Url=loose" precedes any header, so both read as empty, yet the write must leave their lines in
// the file.
TEST_F(SettingsFile, DamagedFileReadsWhatItCanAndWritesKeepIt) {
    struct {
        const char* name;
        Bytes contents;
        const char16_t* url;  // what "Url" reads before and after the write
    } cases[] = {
        {"binary bytes",
         Bytes("\x00\xFF\xFE\x01garbage\x80\n[InitParams]\nUrl=u1\n\x01\x02=\xC3\n", 34), u"u1"},
        {"10 MiB line", Bytes(10 << 20, 'a') + "\n[InitParams]\nUrl=u2\n", u"u2"},
        {"header without its bracket", "[InitParams\nUrl=orphan\n", u""},
        {"entry before any header", "Url=loose\n[Other]\n", u""},
    };
    for (const auto& c : cases) {
        Put(c.contents);
        EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), c.url) << c.name;
        ASSERT_TRUE(WriteIniValue(u"InitParams", u"AppID", u"id")) << c.name;
        EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), c.url) << c.name;
        EXPECT_EQ(ReadIniValue(u"InitParams", u"AppID"), u"id") << c.name;
        Bytes after = Contents();
        // Looks for each old line anywhere in the new contents, so it proves that none was lost
        // but says nothing of their order.
        for (const std::string& line : Lines(c.contents)) {
            EXPECT_NE(after.find(line), Bytes::npos) << c.name << ": lost a line";
        }
    }
}

// Two processes write different keys over and over while this one reads: neither entry, nor
// the one that was there before, may ever go missing, and the file always parses.
TEST_F(SettingsFile, TwoProcessesWritingDifferentKeysLoseNoEntries) {
    constexpr int kWrites = 1000;
    // Creates the file and its section before the fork. Neither child touches Version, so the
    // parent can demand it at every read.
    ASSERT_TRUE(WriteIniValue(u"InitParams", u"Version", u"1.0"));
    std::vector<pid_t> children;
    for (const char16_t* key : {u"Url", u"AppID"}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Failures are counted because gtest checks made in a child never reach the parent.
            // The exit status carries only 8 bits, so the count is reduced to 0 or 1: 256 failures
            // passed on directly would look like none. The child leaves by _exit so that it runs
            // neither the rest of the test nor the teardown.
            int failures = 0;
            for (int i = 1; i <= kWrites; ++i) {
                // The parentheses build a string first; key + u"-" would add two pointers and not
                // compile. Values run from "Url-1" to "Url-1000".
                std::u16string value = key + (u"-" + platform::FromUtf8Lossy(std::to_string(i)));
                failures += WriteIniValue(u"InitParams", key, value) ? 0 : 1;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    // An empty value is fine until a child's first write has been seen, and an error from then on.
    bool seenUrl = false;
    bool seenAppId = false;
    int reads = 0;
    // -1 marks a child that has not been collected yet.
    std::vector<int> statuses(children.size(), -1);
    auto running = [&] {
        bool any = false;
        for (size_t i = 0; i < children.size(); ++i) {
            // A child can be collected only once. Without this skip, waitpid would return -1 for a
            // finished child, any would stay true and the reading loop would never end.
            if (statuses[i] != -1) continue;
            int status = 0;
            // With WNOHANG the call returns 0 at once while the child runs, which keeps the parent
            // free to read.
            if (::waitpid(children[i], &status, WNOHANG) == children[i]) {
                statuses[i] = status;
            } else {
                any = true;
            }
        }
        return any;
    };
    while (running()) {
        ++reads;
        ASSERT_EQ(ReadIniValue(u"InitParams", u"Version"), u"1.0") << "read " << reads;
        Text url = ReadIniValue(u"InitParams", u"Url");
        Text appId = ReadIniValue(u"InitParams", u"AppID");
        ASSERT_FALSE(seenUrl && url.empty()) << "Url lost at read " << reads;
        ASSERT_FALSE(seenAppId && appId.empty()) << "AppID lost at read " << reads;
        seenUrl = seenUrl || !url.empty();
        seenAppId = seenAppId || !appId.empty();
    }
    for (int status : statuses) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write returned false";
    }
    // Both children have ended by now, so each key must hold its writer's last value.
    EXPECT_EQ(ReadIniValue(u"InitParams", u"Url"), u"Url-1000");
    EXPECT_EQ(ReadIniValue(u"InitParams", u"AppID"), u"AppID-1000");
    EXPECT_EQ(ReadIniValue(u"InitParams", u"Version"), u"1.0");
    // The header, Version, Url and AppID: four lines, with no entry doubled by the race.
    EXPECT_EQ(Lines(Contents()).size(), 4u) << Contents();
}

TEST(TextHelpers, CutTheTextAsTheCountsSay) {
    enum Fn { Left, Right, RightBefore };
    struct {
        Fn fn;
        const char16_t* text;
        // For Left and Right, how many characters to keep; for RightBefore, how many to drop from
        // the end first. Negative counts act as 0.
        int a;
        // Used by RightBefore only: how many characters to keep from the end of what remains.
        // "21090110" with 2 and 3 drops "10", then keeps "901". Here 0 means all that remains,
        // while a negative count gives empty text.
        int b;
        const char16_t* expected;
    } cases[] = {
        {RightBefore, u"21090110", 2, 6, u"210901"},
        {RightBefore, u"21090110", 2, 0, u"210901"},
        {RightBefore, u"21090110", 2, 3, u"901"},
        {RightBefore, u"21090110", 2, 100, u"210901"},
        {RightBefore, u"21090110", 8, 0, u""},
        {RightBefore, u"21090110", 9, 1, u""},
        {RightBefore, u"21090110", 7, 0, u"2"},
        {RightBefore, u"21090110", 2, -1, u""},
        {RightBefore, u"21090110", -1, 3, u"110"},
        {RightBefore, u"21090110", 0, 0, u"21090110"},
        {RightBefore, u"", 0, 0, u""},
        {RightBefore, u"", -1, 0, u""},
        {Left, u"", 1, 0, u""},
        {Left, u"abc", 0, 0, u""},
        {Left, u"abc", -2, 0, u""},
        {Left, u"abc", 2, 0, u"ab"},
        {Left, u"abc", 5, 0, u"abc"},
        {Right, u"abc", 5, 0, u"abc"},
        {Right, u"abc", 2, 0, u"bc"},
        {Right, u"abc", 0, 0, u""},
        {Right, u"abc", -3, 0, u""},
    };
    for (const auto& c : cases) {
        Text got = c.fn == Left    ? LeftText(c.text, c.a)
                   : c.fn == Right ? RightText(c.text, c.a)
                                   : RightTextBefore(c.text, c.a, c.b);
        EXPECT_EQ(got, c.expected)
            << "fn " << c.fn << " of \"" << ToUtf8(c.text) << "\", " << c.a << ", " << c.b;
    }
}

}  // namespace
