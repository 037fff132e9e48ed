// The INI reader on arbitrary files: every answer is terminated, no longer
// than the room given, and its length is the count returned; a key the file
// cannot hold answers with the fallback.
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support.h"

namespace {

struct Query {
    const char* section;
    const char* key;
};

constexpr Query queries[] = {{"General", "Enabled"},
                             {"Arrows", "Spacing"},
                             {"arrows", "SPACING"},
                             {"TurnSigns", "Source"},
                             {"", ""},
                             {"a b", "c d"}};

// A file with a NUL byte may answer a value that holds one: its length is
// then not the count.
void check_answer(const std::string& path, const char* section, const char* key, size_t capacity,
                  bool text_file) {
    char out[300];
    std::memset(out, 'x', sizeof out);
    const size_t n = platform::ini_read(path.c_str(), section, key, "fallback", out, capacity);
    fuzz::check(n < capacity, "the count leaves room for the terminator");
    fuzz::check(out[n] == '\0', "the answer is terminated at the count");
    if (text_file) fuzz::check(std::strlen(out) == n, "the count is the answer's length");
    fuzz::check(out[capacity] == 'x', "nothing written beyond the room");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::scratch_folder() + "ini_read.ini";
    fuzz::Input input{data, size};
    // The first line of the file names one more section and key to ask for.
    const std::string_view text = input.rest();
    fuzz::write_file(path, text);
    const bool text_file = text.find('\0') == std::string_view::npos;
    const std::string first_line(text.substr(0, text.find('\n')));
    const size_t equals = first_line.find('=');
    const std::string own_section = first_line.substr(0, equals == std::string::npos ? 0 : equals);
    const std::string own_key = equals == std::string::npos ? first_line : first_line.substr(equals + 1);
    for (const size_t capacity : {size_t{1}, size_t{2}, size_t{16}, size_t{256}}) {
        for (const Query& q : queries) check_answer(path, q.section, q.key, capacity, text_file);
        check_answer(path, own_section.c_str(), own_key.c_str(), capacity, text_file);
    }
    char out[16];
    platform::ini_read(path.c_str(), "General", "No\nSuch", "fallback", out, sizeof out);
    fuzz::check(std::strcmp(out, "fallback") == 0, "a key with a line break answers the fallback");
    return 0;
}
