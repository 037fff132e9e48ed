// The POSIX private-profile reader against the real one: every read of a table
// of INI files is answered by platform::ini_read here and by
// GetPrivateProfileStringA in ini_probe.exe under Wine, and the two answers
// (the text and the count) must be the same, read by read.
//
// The probe comes from the Windows build (ROUTELUME_INI_PROBE, else
// build-windows/ini_probe.exe in the source folder), Wine is $WINE or wine.
// Without either the test is skipped, unless ROUTELUME_REQUIRE_WINDOWS=1 asks
// for it, as scripts/test-windows does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// One question to both readers. The fallback "d" makes a missing key tell itself apart from an
// empty value, and capacity is the whole buffer, with the closing null byte in it.
struct Read {
    std::string section;
    std::string key;
    std::string fallback = "d";
    size_t capacity = 256;
};

// An absent file and an empty one are separate cases: std::nullopt writes nothing to disk, while
// "" writes a file of no bytes.
struct DiffCase {
    const char* name;
    std::optional<std::string> file;  // none: no file at all
    std::vector<Read> reads;
};

// The lengths lie around the default buffer of 256 bytes: 255 characters fit with the null byte,
// 256 are one too many, and 300 are well past it.
const std::string long_value(300, 'x');
const std::string value_255(255, 'y');
const std::string value_256(256, 'z');

// Rows state only the input; no expected answer is written here, since the probe supplies it. In a
// new row, mind that a \x escape takes every hex digit after it: "\xe9t" ends before the t, but a
// letter from a to f would be swallowed, so split the literal there.
std::vector<DiffCase> cases() {
    return {
        {"plain names in any case",
         "[General]\nToggleKey=F7\n",
         {{"General", "ToggleKey"},
          {"GENERAL", "togglekey"},
          {"general", "TOGGLEKEY"},
          {"Other", "ToggleKey"},
          {"General", "DebugKey"}}},
        {"missing file", std::nullopt, {{"A", "k"}, {"A", "k", ""}, {"A", "k", "d  "}}},
        {"empty file", "", {{"A", "k"}}},
        {"empty values", "[A]\nk=\nj= \t \nm=;\n", {{"A", "k"}, {"A", "j"}, {"A", "m"}}},
        {"blanks around names and values",
         "[A]\n  k  =  v w  \n\tt\t=\tx\t\n",
         {{"A", "k"}, {"A", "t"}, {" A ", " k\t"}, {"A", "k "}}},
        {"tabs inside values and names", "[A]\nk=a\tb\nmy\tkey=c\n", {{"A", "k"}, {"A", "my\tkey"}}},
        {"quotes",
         "[A]\nq1=\"a b\"\nq2='a b'\nq3=\"\"\nq4=\"a'\nq5=\"\nq6=a \"b\"\nq7=\" spaced \"\n"
         "q8='\nq9=\"a\"b\"\nq10= \"x\" \n",
         {{"A", "q1"},
          {"A", "q2"},
          {"A", "q3"},
          {"A", "q4"},
          {"A", "q5"},
          {"A", "q6"},
          {"A", "q7"},
          {"A", "q8"},
          {"A", "q9"},
          {"A", "q10"}}},
        {"fallbacks",
         "[A]\nj=1\n",
         {{"A", "k", "d  "},
          {"A", "k", "  d"},
          {"A", "k", "d\t"},
          {"A", "k", ""},
          {"A", "k", " "},
          {"A", "k", "\"d\""},
          {"A", "k", "'d'"},
          {"A", "k", "\"d"},
          {"A", "k", "\"d\"  "},
          {"B", "k", "x y"}}},
        {"quoted fallback without a file", std::nullopt, {{"A", "k", "\"d\""}}},
        {"duplicate sections",
         "[A]\nk=1\n[B]\nk=2\n[A]\nk=3\nj=4\n[a]\nm=5\n",
         {{"A", "k"}, {"A", "j"}, {"B", "k"}, {"A", "m"}}},
        {"duplicate keys", "[A]\nk=1\nk=2\nK=3\n", {{"A", "k"}, {"A", "K"}}},
        {"no final line end", "[A]\nj=w\nk=v", {{"A", "k"}, {"A", "j"}}},
        {"no final line end, empty value", "[A]\nk=", {{"A", "k"}}},
        {"no final line end, no equals sign", "[A]\nk", {{"A", "k"}}},
        {"no final line end after the header", "[A]", {{"A", "k"}}},
        {"CR LF lines",
         "[A]\r\nk=v\r\nj=\r\n m = w \r\nlast=z",
         {{"A", "k"}, {"A", "j"}, {"A", "m"}, {"A", "last"}}},
        {"CR LF header with blanks", "  [A] \r\n k = v \r\n", {{"A", "k"}}},
        {"CR inside a line", "[A]\nk=a\rb\nj=c\r\r\n", {{"A", "k"}, {"A", "j"}}},
        {"long values",
         "[A]\nlong=" + long_value + "\nv255=" + value_255 + "\nv256=" + value_256 + "\n",
         {{"A", "long"}, {"A", "v255"}, {"A", "v256"}, {"A", "long", "d", 10}}},
        {"long quoted values",
         "[A]\nq300=\"" + long_value + "\"\nq254=\"" + value_255.substr(1) + "\"\nq253=\"" +
             value_255.substr(2) + "\"\n",
         {{"A", "q300"}, {"A", "q254"}, {"A", "q253"}}},
        // Not read here: a quoted value whose inner text is one character
        // shorter than the buffer, which Wine cuts by one character more.
        {"short buffers",
         "[A]\nk=abcdef\nq=\"abc\"\n",
         {{"A", "k", "d", 1},
          {"A", "k", "d", 2},
          {"A", "k", "d", 4},
          {"A", "q", "d", 3},
          {"A", "q", "d", 5},
          {"A", "x", "fallback", 4},
          {"A", "x", "\"fallback\"", 4}}},
        {"keys without equals sign",
         "[A]\nk\nk=v\nnoise\nj=w\n",
         {{"A", "k"}, {"A", "noise"}, {"A", "j"}}},
        {"spaces inside names",
         "[My Section]\nmy key = v\n[ B ]\nk=w\n[C ]\nk=x\n[\tD\t]\nk=y\n",
         {{"My Section", "my key"},
          {"my section", "MY KEY"},
          {"MySection", "mykey"},
          {"B", "k"},
          {" B ", "k"},
          {"C", "k"},
          {"D", "k"}}},
        {"comments",
         "; top\n[A]\n;k=1\nk=2 ; two\n# hash=3\n  ; indented=4\n",
         {{"A", "k"}, {"A", ";k"}, {"A", "# hash"}, {"A", "; indented"}}},
        {"header forms",
         "[A] trailing\nk=v\n[B\nj=w\n[]\nm=x\n[C]]\nn=y\n[D] x ] z\no=z\n",
         {{"A", "k"},
          {"A", "j"},
          {"B", "j"},
          {"", "m"},
          {"C", "n"},
          {"C]", "n"},
          {"D", "o"},
          {"D] x", "o"}}},
        {"indented header", "  \t[A]\nk=v\n", {{"A", "k"}}},
        {"key before any section", "k=v\n[A]\nj=w\n", {{"A", "k"}, {"A", "j"}, {"", "k"}, {"", "j"}}},
        {"equals signs", "[A]\nk=a=b\n=v\nj==\n", {{"A", "k"}, {"A", "j"}, {"A", ""}, {"A", " "}}},
        {"CR line ends only", "[A]\rk=v\rj=w", {{"A", "k"}, {"A", "j"}}},
        {"Ctrl-Z and other blanks",
         "[A]\nk=v\x1a\nj=\v w \f\n\x1am=x\n\x1a",
         {{"A", "k"}, {"A", "j"}, {"A", "m"}}},
        {"blank lines inside a section", "[A]\n\n   \n\t\nk=v\n\n[B]\n", {{"A", "k"}}},
        {"bytes above 127", "[A]\nk=caf\xc3\xa9\n\xe9t\xe9=\xb0\n", {{"A", "k"}, {"A", "\xe9t\xe9"}}},
        // The files on which the in-place save and the reader once split lines apart.
        {"lone CR line ends",
         "[General]\rEnabled=1\r[Arrows]\rHeight=0.03\rSpacing=18\r\r[TurnSigns]\rEnabled=1\r",
         {{"Arrows", "Spacing"}, {"Arrows", "Height"}, {"TurnSigns", "Enabled"}, {"General", "Spacing"}}},
        {"a second section of the same name",
         "[Arrows]\nHeight=1\n\n[Route]\nArriveDistance=20\n[Arrows]\nSpacing=25\n",
         {{"Arrows", "Spacing"}, {"Arrows", "Height"}, {"Route", "Spacing"}}},
        {"header without its closing bracket",
         "[General]\nEnabled=1\n[Arrows\nSpacing=25\n",
         {{"Arrows", "Spacing"}, {"General", "Spacing"}, {"Arrows", "Arrows"}, {"General", "[Arrows"}}},
        {"header with a doubled closing bracket",
         "[General]\nEnabled=1\n[Arrows]]\nSpacing=25\n",
         {{"Arrows", "Spacing"}, {"Arrows]", "Spacing"}, {"General", "Spacing"}}},
        {"vertical tab before a header",
         "[General]\nEnabled=1\n\v[Arrows]\nSpacing=25\n\f[TurnSigns]\nKeep=1\n",
         {{"Arrows", "Spacing"}, {"General", "Spacing"}, {"TurnSigns", "Keep"}}},
        {"vertical tab and form feed around key names",
         "[Arrows]\n\vSpacing\f=25\n\fHeight\v = 2\n",
         {{"Arrows", "Spacing"}, {"Arrows", "Height"}}},
        {"a bare key before the section's other keys",
         "[Arrows]\nSpacing\nHeight=1\nSpacing=25\n",
         {{"Arrows", "Spacing"}, {"Arrows", "Spacing", ""}, {"Arrows", "Height"}}},
        {"a bare key with blanks around it",
         "[Arrows]\n \tSpacing \v\nSpacing=25\n",
         {{"Arrows", "Spacing"}}},
        // Notepad's "UTF-8 with BOM": the mark in front of the first header.
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF[General]\r\nEnabled=0\r\n[Arrows]\r\nSpacing=25\r\n",
         {{"General", "Enabled"}, {"Arrows", "Spacing"}, {"\xEF\xBB\xBF[General]", "Enabled"}}},
        {"UTF-8 byte-order mark before a key", "\xEF\xBB\xBFk=v\n[A]\nj=w\n", {{"", "k"}, {"A", "j"}}},
        {"UTF-8 byte-order mark alone", "\xEF\xBB\xBF", {{"General", "Enabled"}}},
        {"the default settings file's forms",
         "[Arrows]\nSpacing=18              ; metres between arrows ...\nKeepDistance=           ; "
         "drop\nWaypointColor=COLOR_PERSONAL ; ... coloured\nGlowColor=255,110,0\n",
         {{"Arrows", "Spacing"},
          {"Arrows", "KeepDistance"},
          {"Arrows", "WaypointColor"},
          {"Arrows", "GlowColor"},
          {"arrows", "glowcolor", "255,110,0"}}},
    };
}

// Makes any text one field without blanks for the query line, so that spaces, tabs, line ends and
// bytes above 127 arrive unchanged: "a b" becomes 612062.
std::string hex(const std::string& text) {
    // An empty field would vanish between the blanks and shift the fields after it, so "-" stands
    // for it; hex digits can never produce that sign.
    if (text.empty()) return "-";
    std::string out;
    char pair[3];
    // The bytes are taken as unsigned: a negative char would widen to ffffffe9 for e9, and the
    // three-byte buffer would keep only "ff".
    for (unsigned char c : text) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

// The inverse of hex() for the probe's answers, "-" included. Pairs are read from the front, a
// single digit left at the end is ignored, and std::stoi throws if a pair does not start with a
// hex digit.
std::string unhex(const std::string& text) {
    std::string out;
    if (text == "-") return out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(char(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Wine's drive Z: is the root of this file system.
std::string windows_path(const std::string& path) {
    // The path must be absolute for this to work: /tmp/case0.ini becomes Z:\tmp\case0.ini.
    std::string out = "Z:" + path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// What one read gave, in the same form for both sides. The count is the reader's return value and
// is kept apart from the text, so a right text with a wrong count still fails.
struct Answer {
    size_t count = 0;
    std::string text;
    bool operator==(const Answer&) const = default;
};

std::string describe(const Answer& answer) {
    return "\"" + answer.text + "\" (" + std::to_string(answer.count) + ")";
}

std::string probe_path() {
    // A variable that is set but empty counts as unset, here and for WINE and WINEPREFIX below.
    if (const char* path = std::getenv("ROUTELUME_INI_PROBE"); path && *path) return path;
    return std::string(ROUTELUME_SOURCE_DIR) + "/build-windows/ini_probe.exe";
}

std::string wine_command() {
    const char* wine = std::getenv("WINE");
    return wine && *wine ? wine : "wine";
}

bool windows_required() {
    // Only the exact value 1 turns a missing probe or Wine from a skip into a failure.
    const char* required = std::getenv("ROUTELUME_REQUIRE_WINDOWS");
    return required && std::string(required) == "1";
}

// The probe's answers, one per query line, or none when it could not run.
std::optional<std::vector<Answer>> run_probe(const std::string& probe, const std::string& queries,
                                             const std::string& messages, std::string& error) {
    // A prefix of the build's own unless the caller chose one.
    const char* prefix = std::getenv("WINEPREFIX");
    const std::string wine_prefix =
        prefix && *prefix ? prefix : std::string(ROUTELUME_BUILD_DIR) + "/wine-prefix";
    // Standard output must carry nothing but answers, as each of its lines is parsed below. Wine's
    // debug output is therefore turned off and standard error goes to the messages file, which is
    // read back if the run fails. The single quotes keep paths with blanks in one piece.
    const std::string command = "env -u DISPLAY WINEDEBUG=-all WINEPREFIX='" + wine_prefix + "' '" +
                                wine_command() + "' '" + probe + "' '" + windows_path(queries) + "' 2>'" +
                                messages + "'";
    // popen starts a shell, so a null pipe means that the shell could not be started; a command
    // that the shell cannot run shows up in the exit status instead.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        error = "cannot start " + command;
        return std::nullopt;
    }
    std::string output;
    char block[4096];
    // The output is read to its end before pclose, which waits for the command: a probe still
    // writing into a full pipe would otherwise never get to finish.
    for (size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) output.append(block, got);
    const int status = pclose(pipe);
    // This covers a non-zero exit, an end by signal and a failed pclose (-1). Answers already read
    // are dropped, since a broken run may have stopped halfway.
    if (status != 0) {
        error = command + " failed:\n" + read_text_file(messages);
        return std::nullopt;
    }
    std::vector<Answer> answers;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Answer answer;
        std::string text;
        // A line must be exactly a count and one hex field: "3 616263" passes. A count alone fails
        // the extraction, and anything after the text, even a blank or a CR, leaves the stream
        // short of its end and is refused too.
        if (!(fields >> answer.count >> text) || !fields.eof()) {
            error = "the probe answered \"" + line + "\"";
            return std::nullopt;
        }
        answer.text = unhex(text);
        answers.push_back(answer);
    }
    return answers;
}

// Writes the INI files and one query line per read, lets the probe answer all of them in a single
// Wine run, then asks platform::ini_read the same questions in the same order. Position alone
// pairs a query with its answer.
TEST(IniDifferential, PosixReaderAnswersAsGetPrivateProfileStringA) {
    const std::string probe = probe_path();
    // The shell's own lookup accepts both a bare name on the PATH and a full path from WINE; its
    // output is thrown away and only the status counts.
    const std::string wine_lookup = "command -v '" + wine_command() + "' >/dev/null 2>&1";
    const bool have_wine = std::system(wine_lookup.c_str()) == 0;
    if (!fs::exists(probe) || !have_wine) {
        const std::string missing = !have_wine ? "wine" : probe;
        // FAIL() returns from the test, so the skip on the next line is reached only when Windows
        // is not required.
        if (windows_required()) FAIL() << "missing " << missing;
        GTEST_SKIP() << "missing " << missing << " (scripts/test-windows runs this test)";
    }

    ScratchFolder folder("routelume-ini-differential");
    // `from` points into `table`, which is therefore built before the queries, const, and alive
    // until the last message is printed.
    struct Query {
        const DiffCase* from;
        Read read;
        std::string path;
    };
    const std::vector<DiffCase> table = cases();
    std::vector<Query> queries;
    std::string query_text;
    for (size_t i = 0; i < table.size(); ++i) {
        // Each case has a file name of its own, so no case can see another's content. A case
        // without a file still gets a path, and both readers are asked for a file that is not
        // there.
        const std::string path = folder.file("case" + std::to_string(i) + ".ini");
        if (table[i].file) { ASSERT_TRUE(write_text_file(path, *table[i].file)); }
        for (const Read& read : table[i].reads) {
            // The query and its line are added together; adding one without the other would shift
            // all later answers.
            queries.push_back({&table[i], read, path});
            // The fields are path, section, key, fallback and capacity, divided by single blanks.
            // Only the path is in Windows form here; the POSIX reader gets the one kept in the
            // Query.
            query_text += hex(windows_path(path)) + " " + hex(read.section) + " " + hex(read.key) + " " +
                          hex(read.fallback) + " " + std::to_string(read.capacity) + "\n";
        }
    }
    const std::string query_file = folder.file("queries.txt");
    ASSERT_TRUE(write_text_file(query_file, query_text));

    std::string error;
    const std::optional<std::vector<Answer>> windows =
        run_probe(probe, query_file, folder.file("probe-messages.txt"), error);
    // Both checks end the test at once: the loop below reads (*windows)[i], which needs an answer
    // list that exists and is as long as the queries.
    ASSERT_TRUE(windows) << error;
    ASSERT_EQ(windows->size(), queries.size());

    for (size_t i = 0; i < queries.size(); ++i) {
        const Query& q = queries[i];
        // The buffer has exactly the capacity asked for and is filled with a byte that is not
        // null. If the reader left out the null byte, the filler would show up in the text and
        // fail the comparison.
        std::vector<char> out(q.read.capacity, '\x7f');
        Answer posix;
        posix.count = platform::ini_read(q.path.c_str(), q.read.section.c_str(), q.read.key.c_str(),
                                         q.read.fallback.c_str(), out.data(), out.size());
        // The length is bounded by the buffer, so a text without its null byte is still read
        // within it.
        posix.text = std::string(out.data(), strnlen(out.data(), out.size()));
        // EXPECT rather than ASSERT, so one run reports every read that differs, each with its
        // case, its query and both answers.
        EXPECT_EQ(posix, (*windows)[i])
            << q.from->name << ": [" << q.read.section << "] " << q.read.key << " (fallback \""
            << q.read.fallback << "\", " << q.read.capacity << " bytes): POSIX " << describe(posix)
            << ", Windows " << describe((*windows)[i]);
    }
}

}  // namespace
