// Key and colour names on arbitrary text: a name reads the same in any case,
// the number reader saturates as the C library on Windows does, and nothing
// overflows on the way.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "settings/settings.h"
#include "support.h"

namespace {

std::string in_case(std::string text, int (*change)(int)) {
    for (char& c : text) c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return text;
}

int32_t saturated_strtol(const std::string& text) {
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input{data, size};
    const int32_t fallback = static_cast<int32_t>(input.word());
    std::string text(input.rest());
    text = text.substr(0, text.find('\0'));
    const std::string upper = in_case(text, ::toupper), lower = in_case(text, ::tolower);
    const int32_t code = parse_key_name(text, fallback);
    fuzz::check(parse_key_name(upper, fallback) == code && parse_key_name(lower, fallback) == code,
                "a key name reads the same in any case");
    fuzz::check(colour_name_hash(upper) == colour_name_hash(lower),
                "a colour name hashes the same in any case");
    fuzz::check(text_to_int(text.c_str()) == saturated_strtol(text),
                "a number reads as the C library's, saturated at the 32-bit ends");
    return 0;
}
