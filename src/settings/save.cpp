// Saving one key into Routelume.ini in place: every other byte of the user's
// file, comments and layout included, stays as it was.
#include <cstdio>
#include <optional>

#include "platform/platform.h"
#include "settings/settings.h"

namespace {

constexpr size_t read_block_size = 4096;

// The whole file; none when it exists but cannot be read, so that an unreadable
// file is never replaced by one holding only the saved key.
std::optional<std::string> read_settings_text(const std::string& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (platform::file_exists(path.c_str())) return std::nullopt;
        return text;
    }
    char block[read_block_size];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    if (read_error) return std::nullopt;
    return text;
}

// Lines the save adds follow the file: CR LF when it has any, LF otherwise, CR LF for a new file.
std::string_view line_end_of(const std::string& text) {
    if (text.empty() || text.find("\r\n") != std::string::npos) return "\r\n";
    return "\n";
}

std::string_view trim_right(std::string_view text) {
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

// The text after '[' up to the next ']' or the end of the line, without the
// blanks around it: the reader takes "[ Arrows ]" for the section Arrows, so a
// save that called it another section would add one the reader never reaches.
std::string_view header_name(std::string_view line, size_t bracket) {
    std::string_view name = line.substr(bracket + 1);
    name = trim_right(name.substr(0, name.find(']')));
    const size_t first = name.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view() : name.substr(first);
}

// The new value keeps the ';' of a comment in its column when there is room,
// and stands one space before it otherwise.
std::string value_with_comment(std::string_view line, size_t equals, std::string_view value) {
    std::string text(value);
    const size_t comment = line.find(';', equals);
    if (comment == std::string_view::npos) return text;
    const size_t gap = comment - equals - 1;
    if (value.size() + 1 < gap) {
        text.resize(gap, ' ');
    } else {
        text += ' ';
    }
    text += line.substr(comment);
    return text;
}

struct Line {
    size_t start;  // offset of the line in the text
    std::string_view text;  // without its LF and a CR before it
    size_t next;  // offset of the next line
};

Line line_at(const std::string& text, size_t start) {
    const size_t lf = text.find('\n', start);
    const size_t next = lf == std::string::npos ? text.size() : lf + 1;
    size_t end = lf == std::string::npos ? text.size() : lf;
    if (end > start && text[end - 1] == '\r') --end;
    return {start, std::string_view(text).substr(start, end - start), next};
}

// Puts section/key=value into the text: the first matching key line of a
// matching section is rewritten, else the key goes after the last non-blank
// line of the last matching section, else a new section is appended.
void put_setting(std::string& text, std::string_view section, std::string_view key,
                 std::string_view value) {
    const std::string eol(line_end_of(text));
    bool inside = false;
    std::optional<size_t> insert_at;
    for (size_t start = 0; start < text.size();) {
        const Line line = line_at(text, start);
        start = line.next;
        const size_t first = line.text.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        if (line.text[first] == '[') {
            inside = equal_without_case(header_name(line.text, first), section);
            if (inside) insert_at = line.next;
            continue;
        }
        if (!inside) continue;
        const size_t equals = line.text.find('=');
        if (line.text[first] == ';' || equals == std::string_view::npos ||
            !equal_without_case(trim_right(line.text.substr(first, equals - first)), key)) {
            insert_at = line.next;
            continue;
        }
        const std::string new_value = value_with_comment(line.text, equals, value);
        text.replace(line.start + equals + 1, line.text.size() - equals - 1, new_value);
        return;
    }
    const std::string entry = std::string(key) + "=" + std::string(value) + eol;
    if (insert_at) {
        const bool complete_last_line =
            *insert_at == text.size() && !text.empty() && text.back() != '\n';
        text.insert(*insert_at, complete_last_line ? eol + entry : entry);
        return;
    }
    if (!text.empty() && text.back() != '\n') text += eol;
    text += eol + "[" + std::string(section) + "]" + eol + entry;
}

// Writes the whole text beside the file and puts it in the file's place in one
// step; on any failure the temporary file is removed and the file is untouched.
enum class WriteResult { replaced, not_created, failed };

WriteResult replace_through_temporary(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return WriteResult::not_created;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    if (written && closed && platform::replace_file(temporary.c_str(), path.c_str())) {
        return WriteResult::replaced;
    }
    platform::delete_file(temporary.c_str());
    return WriteResult::failed;
}

}  // namespace

bool save_setting(const char* section, const char* key, const char* value) {
    const std::string path = settings_ini_path();
    std::optional<std::string> text = read_settings_text(path);
    WriteResult result = WriteResult::failed;
    if (text) {
        put_setting(*text, section, key, value);
        result = replace_through_temporary(path, *text);
    }
    if (result == WriteResult::failed) log_printf("could not save [%s] %s to %s", section, key, path.c_str());
    return result == WriteResult::replaced;
}
