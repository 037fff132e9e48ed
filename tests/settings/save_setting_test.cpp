// save_setting: one key rewritten in place with every other byte kept, and a
// failed save that leaves the user's file as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "settings/settings.h"
#include "support/faults.h"
#include "support/plugin_folder.h"

namespace {

namespace fs = std::filesystem;

struct SaveCase {
    const char* name;
    std::string before;  // the file's text; missing_file for no file
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

const std::string missing_file = "<no file>";

std::string default_text() { return std::string(default_ini_text, default_ini_size); }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

const SaveCase save_cases[] = {
    {"value replaced, comment column kept", default_text(), "Arrows", "Spacing", "20",
     replaced(default_text(), "\nSpacing=18              ; metres", "\nSpacing=20              ; metres")},
    {"value too long for the room gets one space", default_text(), "Arrows", "MaxDistance",
     "123456789012345678",
     replaced(default_text(), "\nMaxDistance=65          ; ...",
              "\nMaxDistance=123456789012345678 ; ...")},
    {"value just filling the room", "[S]\nk=1   ; c\n", "S", "k", "12", "[S]\nk=12  ; c\n"},
    {"value one short of the room", "[S]\nk=1   ; c\n", "S", "k", "123", "[S]\nk=123 ; c\n"},
    {"value as long as the room", "[S]\nk=1   ; c\n", "S", "k", "1234", "[S]\nk=1234 ; c\n"},
    {"comment right after the equals sign", "[S]\nk=;c\n", "S", "k", "5", "[S]\nk=5 ;c\n"},
    {"value without a comment", "[S]\nk=1   \nj=2\n", "S", "k", "7", "[S]\nk=7\nj=2\n"},
    {"empty value written", "[S]\nk=1 ; c\n", "S", "k", "", "[S]\nk=  ; c\n"},
    {"key written in another case, blanks kept", "[S]\n \tMaxCount \t= 3\n", "S", "maxcount", "4",
     "[S]\n \tMaxCount \t=4\n"},
    {"missing key before the blank line", "[S]\na=1\nb=2\n\n\n[T]\nc=3\n", "S", "k", "9",
     "[S]\na=1\nb=2\nk=9\n\n\n[T]\nc=3\n"},
    {"missing key in a section without lines", "[S]\n[T]\nc=3\n", "S", "k", "9", "[S]\nk=9\n[T]\nc=3\n"},
    {"missing key after the last line without a line end", "[S]\na=1", "S", "k", "9", "[S]\na=1\nk=9\n"},
    {"missing key after a comment line", "[S]\na=1\n; note\n\n[T]\n", "S", "k", "9",
     "[S]\na=1\n; note\nk=9\n\n[T]\n"},
    {"missing key after a line without equals sign", "[S]\nnoise\n\n", "S", "k", "9",
     "[S]\nnoise\nk=9\n\n"},
    {"commented-out key never replaced", "[S]\n;k=1\n\n", "S", "k", "2", "[S]\n;k=1\nk=2\n\n"},
    {"indented commented-out key never replaced", "[S]\n  ; k=1\n", "S", "k", "2", "[S]\n  ; k=1\nk=2\n"},
    {"missing section appended, last line completed", "[S]\na=1", "T", "k", "9", "[S]\na=1\n\n[T]\nk=9\n"},
    {"missing section appended", "[S]\na=1\n", "T", "k", "9", "[S]\na=1\n\n[T]\nk=9\n"},
    {"key of another section not touched", "[T]\nk=1\n[S]\nk=1\n", "S", "k", "2", "[T]\nk=1\n[S]\nk=2\n"},
    {"key outside any section not touched", "k=1\n[S]\n", "S", "k", "2", "k=1\n[S]\nk=2\n"},
    {"header in another case", "[arrows]\nSpacing=1\n", "Arrows", "Spacing", "3", "[arrows]\nSpacing=3\n"},
    {"indented header", " \t[Arrows]\nSpacing=1\n", "Arrows", "Spacing", "3", " \t[Arrows]\nSpacing=3\n"},
    {"header without closing bracket is no header, as the reader takes it", "[Arrows\nSpacing=1\n",
     "Arrows", "Spacing", "3", "[Arrows\nSpacing=1\n\n[Arrows]\nSpacing=3\n"},
    {"header name up to the last closing bracket", "[Arrows]]\nSpacing=1\n", "Arrows", "Spacing", "3",
     "[Arrows]]\nSpacing=1\n\n[Arrows]\nSpacing=3\n"},
    {"vertical tab before the header and the key", "\v[S]\n\fk\v=1\n", "S", "k", "2", "\v[S]\n\fk\v=2\n"},
    {"bare key gets its value", "[S]\n \tk \nk=1\n", "S", "k", "2", "[S]\n \tk=2\nk=1\n"},
    {"bare line of another name", "[S]\nkey\n\n", "S", "k", "2", "[S]\nkey\nk=2\n\n"},
    {"lone CR: replaced line keeps its CR", "[S]\rk=1 ; c\rj=2\r", "S", "k", "5", "[S]\rk=5 ; c\rj=2\r"},
    {"lone CR: inserted key", "[S]\rk=1\r\r[T]\r", "S", "j", "5", "[S]\rk=1\rj=5\r\r[T]\r"},
    {"lone CR: appended section", "[S]\rk=1", "T", "j", "5", "[S]\rk=1\r\r[T]\rj=5\r"},
    {"header with blanks inside its brackets is the same section, as the reader takes it",
     "[ Arrows ]\nSpacing=1\n", "Arrows", "Spacing", "3", "[ Arrows ]\nSpacing=3\n"},
    {"header with a tab inside its brackets", "[\tArrows\t]\nSpacing=1\n", "Arrows", "Spacing", "3",
     "[\tArrows\t]\nSpacing=3\n"},
    {"header with a space within the name is another section", "[Arr ows]\nSpacing=1\n", "Arrows",
     "Spacing", "3", "[Arr ows]\nSpacing=1\n\n[Arrows]\nSpacing=3\n"},
    {"first matching key wins", "[S]\nk=1\nk=2\n", "S", "k", "3", "[S]\nk=3\nk=2\n"},
    {"a later section of the same name is never written, as the reader never looks there",
     "[S]\na=1\n[T]\n[s]\nk=1\n", "S", "k", "2", "[S]\na=1\nk=2\n[T]\n[s]\nk=1\n"},
    {"missing key goes into the first section of the name", "[S]\na=1\n\n[T]\nb=1\n[S]\nc=1\n\n", "S",
     "k", "2", "[S]\na=1\nk=2\n\n[T]\nb=1\n[S]\nc=1\n\n"},
    {"CR LF: replaced line keeps its CR LF", "[S]\r\nk=1  ; c\r\nj=2\r\n", "S", "k", "5",
     "[S]\r\nk=5  ; c\r\nj=2\r\n"},
    {"CR LF: inserted key", "[S]\r\nk=1\r\n\r\n[T]\r\n", "S", "j", "5",
     "[S]\r\nk=1\r\nj=5\r\n\r\n[T]\r\n"},
    {"CR LF: appended section", "[S]\r\nk=1\r\n", "T", "j", "5", "[S]\r\nk=1\r\n\r\n[T]\r\nj=5\r\n"},
    {"CR LF: last line completed", "[S]\r\nk=1", "T", "j", "5", "[S]\r\nk=1\r\n\r\n[T]\r\nj=5\r\n"},
    {"CR at the very end", "[S]\r\nk=1\r", "S", "k", "5", "[S]\r\nk=5\r"},
    {"one CR LF makes the file CR LF", "[S]\nk=1\r\n", "S", "j", "5", "[S]\nk=1\r\nj=5\r\n"},
    {"empty file", "", "General", "Enabled", "0", "\r\n[General]\r\nEnabled=0\r\n"},
    {"missing file", missing_file, "General", "Enabled", "0", "\r\n[General]\r\nEnabled=0\r\n"},
};

class SaveSetting : public PluginFolder {
protected:
    // Nothing named after the settings file is left beside it but what the
    // test put there.
    void expect_no_temporary_file(const std::string& planted = "") const {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Routelume.ini.", 0) == 0 && entry.path().string() != planted)
                ADD_FAILURE() << name;
        }
    }
};

TEST_F(SaveSetting, RewritesOneKeyInPlace) {
    for (const SaveCase& c : save_cases) {
        SCOPED_TRACE(c.name);
        fs::remove(ini_path());
        if (c.before != missing_file) write_ini(c.before);
        log_lines_.clear();
        EXPECT_TRUE(save_setting(c.section, c.key, c.value));
        EXPECT_EQ(read_ini(), c.after);
        expect_no_temporary_file();
        EXPECT_TRUE(log_lines_.empty());
    }
}

TEST_F(SaveSetting, SavedValueReadsBack) {
    write_ini(default_text());
    ASSERT_TRUE(save_setting("Arrows", "Spacing", "25"));
    ASSERT_TRUE(save_setting("TurnSigns", "Source", "Shape"));
    ASSERT_TRUE(save_setting("Extra", "Spacing", "99"));
    read_settings();
    EXPECT_EQ(settings.Arrows.Spacing, 25);
    EXPECT_FALSE(settings.TurnSigns.UseGameDirections);
}

// Files on which the save once took lines apart other than the reader does: it
// logged the save, and every re-read still gave the old value.
struct ReadBackCase {
    const char* name;
    std::string before;
    const char* key;  // in [Arrows]
    const char* value;
    std::string read_back;  // what the reader gives for the key after the save
};

const ReadBackCase read_back_cases[] = {
    {"lone CR line ends", "[General]\rEnabled=1\r[Arrows]\rSpacing=18\r\r[TurnSigns]\rSpacing=3\r",
     "Spacing", "25", "25"},
    {"lone CR line ends, key added", "[Arrows]\rHeight=1\r\r[TurnSigns]\rKeep=1\r", "Spacing", "25", "25"},
    {"a second [Arrows] section",
     "[Arrows]\nHeight=1\n\n[Route]\nArriveDistance=20\n[Arrows]\nSpacing=18\n", "Spacing", "25", "25"},
    {"[Arrows without its bracket", "[General]\nEnabled=1\n[Arrows\nSpacing=18\n", "Spacing", "25", "25"},
    {"[Arrows]]", "[General]\nEnabled=1\n[Arrows]]\nSpacing=18\n", "Spacing", "25", "25"},
    {"vertical tab before the header", "[General]\nEnabled=1\n\v[Arrows]\nSpacing=18\n", "Spacing", "25",
     "25"},
    {"form feed before the header", "\f[Arrows]\nSpacing=18\n", "Spacing", "25", "25"},
    {"vertical tab before the key", "[Arrows]\n\vSpacing=18\n", "Spacing", "25", "25"},
    {"form feed after the key", "[Arrows]\nSpacing\f=18\n", "Spacing", "25", "25"},
    {"bare key before the others", "[Arrows]\nSpacing\nHeight=1\nSpacing=18\n", "Spacing", "25", "25"},
    {"bare key with blanks around it", "[Arrows]\n \tSpacing\v \nSpacing=18\n", "Spacing", "25", "25"},
};

TEST_F(SaveSetting, SavedValueReadsBackWhereverTheLineRulesDiffer) {
    for (const ReadBackCase& c : read_back_cases) {
        SCOPED_TRACE(c.name);
        write_ini(c.before);
        log_lines_.clear();
        EXPECT_TRUE(save_setting("Arrows", c.key, c.value));
        char out[256];
        platform::ini_read(ini_path().c_str(), "Arrows", c.key, "<none>", out, sizeof out);
        EXPECT_EQ(std::string(out), c.read_back)
            << "file after the save: " << testing::PrintToString(read_ini());
        EXPECT_TRUE(log_lines_.empty());
    }
}

TEST_F(SaveSetting, LargeFileSavedWhole) {
    std::string text = "[S]\n";
    while (text.size() < 3 * 4096 + 100) text += "; a comment line that pads the file out\n";
    write_ini(text + "k=1\n");
    ASSERT_TRUE(save_setting("S", "k", "2"));
    EXPECT_EQ(read_ini(), text + "k=2\n");
}

using SaveFailure = SaveSetting;
using platform::FileCall;

// Each call of the save made to fail in turn: reading the file (its open, a
// read), creating the temporary file, writing it, closing it, and putting it in
// the file's place.
TEST_F(SaveFailure, LeavesTheFileAsItWas) {
    const struct {
        const char* name;
        FileCall call;
        uint32_t n;
        int log_lines;
    } cases[] = {
        {"the file cannot be opened", FileCall::open, 1, 1},
        {"the file cannot be read", FileCall::read, 1, 1},
        {"the temporary file cannot be created", FileCall::open, 2, 1},
        {"a write fails", FileCall::write, 1, 1},
        {"the close fails", FileCall::close, 2, 1},
        {"the replace fails", FileCall::rename, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_ini("[S]\nk=1\n");
        log_lines_.clear();
        {
            ScopedFaults faults(c.call, c.n);
            EXPECT_FALSE(save_setting("S", "k", "2"));
            EXPECT_EQ(ScopedFaults::table().failures, 1u);
        }
        EXPECT_EQ(read_ini(), "[S]\nk=1\n");
        EXPECT_EQ(logged("could not save [S] k to " + ini_path()), c.log_lines);
        EXPECT_EQ(log_lines_.size(), size_t(c.log_lines));
        expect_no_temporary_file();
    }
}

// Something standing at the old temporary file's name: the save goes through
// a fresh name of its own, and what stands there stays.
TEST_F(SaveFailure, TemporaryNameTakenByAFolder) {
    write_ini("[S]\nk=1\n");
    ASSERT_TRUE(fs::create_directory(temporary_path()));
    EXPECT_TRUE(save_setting("S", "k", "2"));
    EXPECT_EQ(read_ini(), "[S]\nk=2\n");
    EXPECT_TRUE(log_lines_.empty());
    EXPECT_TRUE(fs::is_directory(temporary_path()));
    expect_no_temporary_file(temporary_path());
}

// A settings path that opens but cannot be read (here a link to a folder) is
// never replaced by a file holding only the saved key.
TEST_F(SaveFailure, UnreadableFileNeverReplaced) {
    const std::string target = folder_.file("elsewhere");
    fs::create_directory(target);
    EXPECT_TRUE(write_text_file(target + "/inside", "kept"));
    fs::create_directory_symlink(target, ini_path());
    EXPECT_FALSE(save_setting("S", "k", "2"));
    EXPECT_TRUE(fs::is_symlink(ini_path()));
    EXPECT_EQ(read_text_file(target + "/inside"), "kept");
    EXPECT_EQ(logged("could not save [S] k to " + ini_path()), 1);
    expect_no_temporary_file();
}

// A file that is there but may not be read by the user is never replaced.
// Root may read anything, so then a child process without rights saves.
TEST_F(SaveFailure, FileWithoutReadRightNeverReplaced) {
    write_ini("[S]\nk=1\n");
    fs::permissions(ini_path(), fs::perms::owner_write);
    fs::permissions(folder_.path(), fs::perms::all);
    const auto save = [] { return save_setting("S", "k", "2"); };
    bool saved = true;
    if (geteuid() != 0) {
        saved = save();
    } else {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
            _exit(!dropped ? 2 : save() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "could not drop the rights";
        saved = WEXITSTATUS(status) == 1;
    }
    EXPECT_FALSE(saved);
    fs::permissions(ini_path(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_ini(), "[S]\nk=1\n");
    expect_no_temporary_file();
}

// A fifo at the settings file's path or at its temporary name, with no writer
// or reader on the other end: reading, saving and the default check go on
// without waiting for one, and the fifo stays. Run in a child that the alarm
// ends, so that a blocking open shows as a failure instead of a hung test.
TEST_F(SaveFailure, FifoNeverBlocksNorIsTakenForTheFile) {
    const auto in_child = [](auto body) {
        const pid_t child = fork();
        if (child == 0) {
            alarm(20);
            _exit(body() ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    ASSERT_EQ(mkfifo(ini_path().c_str(), 0600), 0);
    EXPECT_TRUE(in_child([] {
        read_settings();
        return settings.Arrows.Spacing == Settings{}.Arrows.Spacing;
    })) << "read_settings";
    EXPECT_TRUE(in_child([] { return !save_setting("Arrows", "Spacing", "25"); })) << "save_setting";
    EXPECT_TRUE(fs::is_fifo(ini_path()));

    fs::remove(ini_path());
    write_ini("[Arrows]\nSpacing=18\n");
    ASSERT_EQ(mkfifo(temporary_path().c_str(), 0600), 0);
    EXPECT_TRUE(in_child([] { return save_setting("Arrows", "Spacing", "25"); })) << "save_setting";
    EXPECT_EQ(read_ini(), "[Arrows]\nSpacing=25\n");
    EXPECT_TRUE(fs::is_fifo(temporary_path()));
    fs::remove(temporary_path());
}

// Links in the plug-in folder. A link at the old temporary name is not ours:
// neither it nor the player's file it points to is touched. A settings file
// that is a link gets the text where the link points, and the link stays.
TEST_F(SaveFailure, LinksAreNeverWrittenThroughNorReplaced) {
    const std::string players_file = folder_.file("players-notes.txt");
    write_text_file(players_file, "the player's own text\n");
    write_ini("[S]\nk=1\n");
    fs::create_symlink(players_file, temporary_path());
    EXPECT_TRUE(save_setting("S", "k", "2"));
    EXPECT_EQ(read_text_file(players_file), "the player's own text\n");
    EXPECT_TRUE(fs::is_symlink(temporary_path()));
    EXPECT_FALSE(fs::is_symlink(ini_path()));
    EXPECT_EQ(read_ini(), "[S]\nk=2\n");
    expect_no_temporary_file(temporary_path());
    fs::remove(temporary_path());

    const std::string real_file = folder_.file("settings-kept-elsewhere.ini");
    fs::remove(ini_path());
    write_text_file(real_file, "[S]\nk=1\n");
    fs::create_symlink(real_file, ini_path());
    EXPECT_TRUE(save_setting("S", "k", "3"));
    EXPECT_TRUE(fs::is_symlink(ini_path()));
    EXPECT_EQ(read_text_file(real_file), "[S]\nk=3\n");
    EXPECT_TRUE(log_lines_.empty());
    expect_no_temporary_file();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind("settings-kept-elsewhere.ini.", 0),
                  std::string::npos)
            << entry.path();
    }
}

// A link at the settings file that points nowhere: the save refuses, with its
// line, and makes no file where the link points.
TEST_F(SaveFailure, DanglingLinkRefused) {
    const std::string nowhere = folder_.file("gone.ini");
    fs::create_symlink(nowhere, ini_path());
    EXPECT_FALSE(save_setting("S", "k", "2"));
    EXPECT_EQ(logged_line("could not save [S] k to " + ini_path()), 1);
    EXPECT_TRUE(fs::is_symlink(ini_path()));
    EXPECT_FALSE(fs::exists(nowhere));
    expect_no_temporary_file();
}

// The file keeps who may read it: a private file stays private, a shared one shared.
TEST_F(SaveSetting, FileModeKept) {
    for (const fs::perms mode :
         {fs::perms::owner_read | fs::perms::owner_write,
          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
          fs::perms::owner_all | fs::perms::group_read}) {
        SCOPED_TRACE(static_cast<int>(mode));
        write_ini("[S]\nk=1\n");
        fs::permissions(ini_path(), mode);
        EXPECT_TRUE(save_setting("S", "k", "2"));
        EXPECT_EQ(fs::status(ini_path()).permissions(), mode);
        EXPECT_EQ(read_ini(), "[S]\nk=2\n");
    }
}

// The save refuses what the reader refuses, and never makes a file it refuses:
// a file above the limit, a save that would push one over it, UTF-16 text.
TEST_F(SaveFailure, NeverWritesAFileTheReaderRefuses) {
    const std::string near_limit = [] {
        std::string text = "[S]\nk=1\n";
        text.resize(settings_file_max_bytes - 1, ';');
        return text + "\n";
    }();
    const struct {
        const char* name;
        std::string before;
        const char* value;
        bool saved;
    } cases[] = {
        {"a file above the limit", near_limit + "x", "2", false},
        {"a save that would push the file over the limit", near_limit, "22", false},
        {"a save that keeps the file on the limit", near_limit, "2", true},
        {"UTF-16, little-endian", utf16_text("[S]\r\nk=1\r\n", true), "2", false},
        {"UTF-16, big-endian", utf16_text("[S]\r\nk=1\r\n", false), "2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_ini(c.before);
        log_lines_.clear();
        EXPECT_EQ(save_setting("S", "k", c.value), c.saved);
        if (c.saved) {
            EXPECT_EQ(read_ini().substr(0, 8), "[S]\nk=2\n");
            EXPECT_EQ(read_ini().size(), settings_file_max_bytes);
            EXPECT_TRUE(log_lines_.empty());
        } else {
            EXPECT_EQ(read_ini(), c.before);
            EXPECT_EQ(logged_line("could not save [S] k to " + ini_path()), 1);
            EXPECT_EQ(log_lines_.size(), 1u);
        }
        expect_no_temporary_file();
    }
}

// A UTF-8 byte-order mark stays in front, and the key is found in the section
// behind it, as both readers find it.
TEST_F(SaveSetting, Utf8ByteOrderMarkKept) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"key in the first section", bom + "[General]\r\nEnabled=1\r\n",
         bom + "[General]\r\nEnabled=0\r\n"},
        {"key added to the first section", bom + "[General]\nDebug=0\n\n[Arrows]\n",
         bom + "[General]\nDebug=0\nEnabled=0\n\n[Arrows]\n"},
        {"nothing but the mark", bom, bom + "\r\n[General]\r\nEnabled=0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_ini(c.before);
        EXPECT_TRUE(save_setting("General", "Enabled", "0"));
        EXPECT_EQ(read_ini(), c.after);
        char out[16];
        platform::ini_read(ini_path().c_str(), "General", "Enabled", "<none>", out, sizeof out);
        EXPECT_STREQ(out, "0");
    }
}

}  // namespace
