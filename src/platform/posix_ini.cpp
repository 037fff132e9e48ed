// The private-profile read of one key on POSIX. Windows has GetPrivateProfileStringA;
// here an own reader answers the same way for the files the settings read. Each rule
// of the Windows reader is one small function below, so that a difference found
// against the real reader is mended in one place.
#include "platform/platform.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace platform {
namespace {

// What Windows skips around names and values, Ctrl-Z (the old end-of-file
// mark) among them.
bool is_profile_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_profile_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_profile_space(text.back())) text.remove_suffix(1);
    return text;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// One line as the reader sees it: a section header, whose name is the text up
// to the line's last ']' without the blanks around it, or an entry whose name
// is the text before the first '=' (the whole line when there is none, and
// then the entry has no value). Comment lines are not special: ";x=1" is the
// entry ";x".
struct ProfileLine {
    bool header = false;
    std::string_view name;
    std::optional<std::string_view> value;
};

ProfileLine parse_line(std::string_view line) {
    line = trim(line);
    if (!line.empty() && line.front() == '[') {
        const size_t close = line.rfind(']');
        if (close != std::string_view::npos) return {true, trim(line.substr(1, close - 1)), {}};
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {false, line, {}};
    return {false, trim(line.substr(0, equals)), trim(line.substr(equals + 1))};
}

// The value of the first entry named `key` in the first section named `section`;
// none when either is missing or the entry has no '='. Later sections of the
// same name are not searched, as Windows does not. Entries before the first
// header form a section without a name, and a line ends at a CR as at an LF.
std::optional<std::string_view> find_value(std::string_view text, std::string_view section,
                                           std::string_view key) {
    bool inside = section.empty();
    while (!text.empty()) {
        const size_t end = text.find_first_of("\r\n");
        const ProfileLine line = parse_line(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.header) {
            if (inside) return std::nullopt;
            inside = same_name(line.name, section);
        } else if (inside && same_name(line.name, key)) {
            return line.value;
        }
    }
    return std::nullopt;
}

// A value enclosed in a matching pair of double or single quotes comes back without them.
std::string_view strip_quotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Windows cuts trailing spaces off the default text, all but its first character.
std::string_view strip_trailing_blanks(std::string_view text) {
    while (text.size() > 1 && text.back() == ' ') text.remove_suffix(1);
    return text;
}

size_t copy_out(std::string_view text, char* out, size_t capacity) {
    const size_t count = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
    return count;
}

}  // namespace

bool ini_open(const char* path, uint64_t max_bytes, IniFile& file) {
    file.path = path;
    file.text.clear();
    file.size = file_size(path);
    file.too_large = file.size > max_bytes;
    if (file.too_large) return false;
    file.unreadable = read_file(path, file.text) == FileRead::refused;
    return !file.unreadable;
}

size_t ini_read(const IniFile& file, const char* section, const char* key, const char* fallback,
                char* out, size_t capacity) {
    if (capacity == 0) return 0;
    const std::optional<std::string_view> value = find_value(file.text, trim(section), trim(key));
    if (value) return copy_out(strip_quotes(*value), out, capacity);
    // The default loses its quotes as a value does.
    return copy_out(strip_quotes(strip_trailing_blanks(fallback ? fallback : "")), out, capacity);
}

size_t ini_read(const char* path, const char* section, const char* key, const char* fallback,
                char* out, size_t capacity) {
    IniFile file;
    ini_open(path, UINT64_MAX, file);
    return ini_read(file, section, key, fallback, out, capacity);
}

}  // namespace platform
