// Key names to virtual-key codes, colour names to the game's colour identifiers,
// and the one text-to-integer rule every integer setting shares.
#include "settings/settings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Turns text from the settings into numbers, with no error reported for text that does not fit.
// parse_key_name normalises a name, tries its forms in turn from NONE down to the named_keys
// table, and returns the caller's fallback when none matches. colour_name_hash works apart from
// the key code.
struct NamedKey {
    const char* name;
    int32_t code;
};

// Searched in this order, exact match on the upper-cased name.
constexpr NamedKey named_keys[] = {
    {"INSERT", 0x2D},   {"DELETE", 0x2E}, {"HOME", 0x24},     {"END", 0x23},      {"PRIOR", 0x21},
    {"NEXT", 0x22},     {"PAGEUP", 0x21}, {"PAGEDOWN", 0x22}, {"MULTIPLY", 0x6A}, {"ADD", 0x6B},
    {"SUBTRACT", 0x6D}, {"DIVIDE", 0x6F}, {"DECIMAL", 0x6E},
};

int32_t saturate_to_int32(long long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Spaces and tabs dropped anywhere, a to z upper-cased.
std::string normalised_key_name(const std::string& text) {
    std::string name;
    name.reserve(text.size());
    for (const char c : text) {
        if (c == ' ' || c == '\t') continue;
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || is_decimal_digit(c); }

}  // namespace

// Reads the leading number only: "12abc" gives 12, text without a number gives 0, and 3000000000
// ends on INT32_MAX.
int32_t text_to_int(const char* text) { return saturate_to_int32(std::strtoll(text, nullptr, 10)); }

int32_t parse_key_name(const std::string& text, int32_t fallback) {
    const std::string name = normalised_key_name(text);
    if (name.empty() || name == "NONE") return 0;
    if (name.size() > 1 && name[0] == 'F' && is_decimal_digit(name[1])) {
        const int32_t number = text_to_int(name.c_str() + 1);
        // F1 is 0x6F + 1 = 0x70 and F24 is 0x87; F25 matches no later form and gets the fallback.
        if (number >= 1 && number <= 24) return 0x6F + number;
    }
    // The virtual-key codes of letters and digits equal their ASCII codes, so A is 0x41.
    if (name.size() == 1 && is_letter_or_digit(name[0])) return name[0];
    if (name.size() >= 2 && name.compare(0, 2, "0X") == 0) {
        return saturate_to_int32(std::strtoll(name.c_str() + 2, nullptr, 16));
    }
    if (name.size() == 7 && name.compare(0, 6, "NUMPAD") == 0) {
        // The character '0' is 0x30, so NUMPAD0 gives 0x60 and NUMPAD9 gives 0x69.
        return static_cast<unsigned char>(name[6]) + 0x30;
    }
    for (const NamedKey& key : named_keys) {
        if (name == key.name) return key.code;
    }
    return fallback;
}

uint32_t colour_name_hash(const std::string& text) {
    uint32_t h = 0;
    for (const char c : text) {
        // Lower-casing first makes COLOR_RED and color_red hash alike.
        h += static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}
