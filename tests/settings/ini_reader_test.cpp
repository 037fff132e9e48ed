// The private-profile reader: the answers the settings rely on, one small file each.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "support/plugin_folder.h"

namespace {

// One small file, one lookup and its answer. The length of `expected` is also the count the reader
// must return, so a cut value counts what is left of it: "abcdef" with capacity 4 gives "abc" and
// 3.
struct ReaderCase {
    const char* name;
    const char* file;  // null: no file at all
    const char* section;
    const char* key;
    const char* fallback;
    std::string expected;
    // Counts the terminating zero too, so capacity - 1 characters at most come back.
    size_t capacity = 256;
};

// Two rules are easy to break here. An empty value is an answer of its own, and the fallback is
// for a key, section or file that is missing. And the search ends with the first section of the
// right name: a key that stands in a second [A] is not found, even when the first [A] lacks it.
const ReaderCase reader_cases[] = {
    {"plain value", "[A]\nk=v\n", "A", "k", "d", "v"},
    {"section name in another case", "[General]\nk=v\n", "gENERAL", "k", "d", "v"},
    {"key name in another case", "[A]\nToggleKey=v\n", "A", "TOGGLEKEY", "d", "v"},
    {"missing section", "[A]\nk=v\n", "B", "k", "d", "d"},
    {"missing key", "[A]\nk=v\n", "A", "x", "d", "d"},
    {"missing file", nullptr, "A", "k", "d", "d"},
    {"empty value is not the fallback", "[A]\nk=\n", "A", "k", "d", ""},
    {"blanks around the value", "[A]\nk = \t v w \t \n", "A", "k", "d", "v w"},
    {"blanks around the key and an indented line", "[A]\n \t k \t=v\n", "A", "k", "d", "v"},
    {"indented header", "  \t[A]\nk=v\n", "A", "k", "d", "v"},
    {"text after the header's bracket", "[A] old\nk=v\n", "A", "k", "d", "v"},
    {"key with inner spaces", "[A]\nmy key = v\n", "A", "my key", "d", "v"},
    {"CR LF lines", "[A]\r\nk=v\r\nj=w\r\n", "A", "k", "d", "v"},
    {"CR LF lines, empty value", "[A]\r\nk=\r\n", "A", "k", "d", ""},
    {"last line without a line end", "[A]\nk=v", "A", "k", "d", "v"},
    {"equals sign inside the value", "[A]\nk=a=b\n", "A", "k", "d", "a=b"},
    {"comment kept: cutting it is the caller's", "[A]\nk=5   ; five\n", "A", "k", "d", "5   ; five"},
    {"commented-out key is another key", "[A]\n;k=5\n", "A", "k", "d", "d"},
    {"line without equals sign", "[A]\nk\n", "A", "k", "d", "d"},
    {"line without equals sign among entries", "[A]\nnoise\nk=v\n", "A", "k", "d", "v"},
    {"key before any section", "k=v\n[A]\n", "A", "k", "d", "d"},
    {"key of another section", "[A]\nk=a\n[B]\nk=b\n", "B", "k", "d", "b"},
    {"first key wins", "[A]\nk=1\nk=2\n", "A", "k", "d", "1"},
    {"first section wins", "[A]\nk=1\n[A]\nk=2\n", "A", "k", "d", "1"},
    {"later section of the same name is not searched", "[A]\nj=1\n[A]\nk=2\n", "A", "k", "d", "d"},
    {"double quotes removed", "[A]\nk=\"a b\"\n", "A", "k", "d", "a b"},
    {"single quotes removed", "[A]\nk= 'a b' \n", "A", "k", "d", "a b"},
    {"empty quotes", "[A]\nk=\"\"\n", "A", "k", "d", ""},
    {"unmatched quotes kept", "[A]\nk=\"a'\n", "A", "k", "d", "\"a'"},
    {"lone quote kept", "[A]\nk=\"\n", "A", "k", "d", "\""},
    {"inner quotes kept", "[A]\nk=a \"b\"\n", "A", "k", "d", "a \"b\""},
    {"fallback loses trailing blanks", "[A]\n", "A", "k", "d  ", "d"},
    {"cut to capacity - 1", "[A]\nk=abcdef\n", "A", "k", "d", "abc", 4},
    {"capacity 1 gives the empty text", "[A]\nk=abcdef\n", "A", "k", "d", "", 1},
    {"fallback cut to capacity - 1", "[A]\n", "A", "k", "fallback", "fal", 4},
};

class IniReader : public PluginFolder {};

TEST_F(IniReader, AnswersAsThePrivateProfileReader) {
    for (const ReaderCase& c : reader_cases) {
        SCOPED_TRACE(c.name);
        // The file of the row before has to go, or the row with a null file would read that one.
        std::remove(ini_path().c_str());
        if (c.file) write_ini(c.file);
        // The filler shows a missing terminator: c_str() would run on into the '#' characters and
        // the comparison would fail.
        std::string out(c.capacity, '#');
        const size_t count =
            platform::ini_read(ini_path().c_str(), c.section, c.key, c.fallback, out.data(), c.capacity);
        EXPECT_EQ(std::string(out.c_str()), c.expected);
        EXPECT_EQ(count, c.expected.size());
    }
}

TEST_F(IniReader, ZeroCapacityWritesNothing) {
    write_ini("[A]\nk=v\n");
    // With capacity 0 there is no room even for the terminator, so the marker has to survive and
    // the count has to be 0.
    char out = '#';
    EXPECT_EQ(platform::ini_read(ini_path().c_str(), "A", "k", "d", &out, 0), 0u);
    EXPECT_EQ(out, '#');
}

}  // namespace
