// Key names to virtual-key codes, colour names to identifiers, text to integers.
#include <gtest/gtest.h>

#include <string>

#include "settings/settings.h"

namespace {

constexpr int32_t fallback = 0x76;
// The table runs with this fallback because no row has 0x55 as its own code. With 0x76 a rejected
// name could not be told from a parsed F7.
constexpr int32_t other_fallback = 0x55;

struct KeyCase {
    const char* text;
    int32_t expected;
};

// Function keys count up from 0x70, so F7 is 0x70 + 6 = 0x76 and F24 is 0x87; numbers outside 1 to
// 24 give the fallback. Blanks inside a name are dropped, and text behind a function key's number
// is ignored. Empty text is 0, not the fallback, and so is 0x without valid digits.
const KeyCase key_cases[] = {
    {"F7", 0x76},
    {" f 7\t", 0x76},
    {"f12", 0x7B},
    {"F1", 0x70},
    {"F24", 0x87},
    {"F25", other_fallback},
    {"F0", other_fallback},
    {"F7X", 0x76},
    {"F4294967297", other_fallback},  // not F1 by a wrapped number
    {"a", 0x41},
    {"Z", 0x5A},
    {"7", 0x37},
    {"F", 0x46},
    {"-", other_fallback},
    {"0x70", 0x70},
    {"0X70", 0x70},
    {"0x", 0},
    {"0xZZ", 0},
    {"0x1FFFFFFFF", INT32_MAX},
    {"numpad5", 0x65},
    {"NUMPAD0", 0x60},
    {"NUMPAD9", 0x69},
    {"NUMPAD", other_fallback},
    {"NUMPAD10", other_fallback},
    {"PaGeUp", 0x21},
    {"PRIOR", 0x21},
    {"PAGE DOWN", 0x22},
    {"next", 0x22},
    {"insert", 0x2D},
    {"DELETE", 0x2E},
    {"HOME", 0x24},
    {"END", 0x23},
    {"MULTIPLY", 0x6A},
    {"ADD", 0x6B},
    {"SUBTRACT", 0x6D},
    {"DIVIDE", 0x6F},
    {"DECIMAL", 0x6E},
    {"none", 0},
    {"", 0},
    {" \t ", 0},
    {"ESCAPE", other_fallback},
};

TEST(KeyNames, GiveTheirCodes) {
    for (const KeyCase& c : key_cases) {
        EXPECT_EQ(parse_key_name(c.text, other_fallback), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(parse_key_name("nonsense", fallback), fallback);
    EXPECT_EQ(parse_key_name("nonsense", 0), 0);
}

struct HashCase {
    const char* text;
    uint32_t expected;
};

TEST(ColourNames, HashAsTheGameNamesThem) {
    // The three spellings share one hash, so case must be folded before hashing.
    const HashCase cases[] = {
        {"COLOR_RED", 0x333FC632},
        {"color_red", 0x333FC632},
        {"Color_Red", 0x333FC632},
        {"", 0},
    };
    for (const HashCase& c : cases) EXPECT_EQ(colour_name_hash(c.text), c.expected) << c.text;
    EXPECT_NE(colour_name_hash("COLOR_PINK"), colour_name_hash("COLOR_RED"));
}

TEST(TextToInt, ReadsLikeAtoiSaturatedAt32Bits) {
    // Reading stops at the first character that does not fit, so "0x10" gives the 0 before the x.
    // The row with the longest number exceeds 64 bits as well, so saturating after a 64-bit read
    // has to cope with that too.
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"42", 42},
        {"  -7", -7},
        {"2.5", 2},
        {"0x10", 0},
        {"abc", 0},
        {"", 0},
        {"12abc", 12},
        {"+3", 3},
        {"5000000000", INT32_MAX},
        {"-5000000000", INT32_MIN},
        {"99999999999999999999999", INT32_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(text_to_int(c.text), c.expected) << c.text;
}

}  // namespace
