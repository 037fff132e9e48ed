// Saving one key into Routelume.ini in place: every other byte of the user's
// file, comments and layout included, stays as it was.
#include <algorithm>
#include <optional>

#include "platform/platform.h"
#include "settings/settings.h"

namespace {

// Lines the save adds follow the file: CR LF when it has any, else its LF or
// its lone CR, LF for a single line without an end, CR LF for a new file.
std::string_view line_end_of(const std::string& text) {
    if (text.empty() || text.find("\r\n") != std::string::npos) return "\r\n";
    if (text.find('\n') == std::string::npos && text.find('\r') != std::string::npos) return "\r";
    return "\n";
}

bool ends_with_line_end(const std::string& text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// The lines, names and sections are taken as the reader takes them
// (platform::ini_read, GetPrivateProfileStringA on Windows): wherever the save
// saw a line otherwise, it wrote a key the reader never reached.
constexpr std::string_view profile_blanks = " \t\r\n\v\f\x1a";

std::string_view trim(std::string_view text) {
    const size_t first = text.find_first_not_of(profile_blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(profile_blanks) - first + 1);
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
    size_t start;           // offset of the line in the text
    std::string_view text;  // without its line end
    size_t next;            // offset of the next line
};

// A line ends at an LF, a CR LF or a lone CR.
Line line_at(const std::string& text, size_t start) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    size_t next = end == text.size() ? end : end + 1;
    if (next < text.size() && text[end] == '\r' && text[next] == '\n') ++next;
    return {start, std::string_view(text).substr(start, end - start), next};
}

// A header is a line that starts with '[' and holds a ']'; its name is the
// text up to the last ']' without the blanks around it.
bool is_header(std::string_view body) {
    return body.front() == '[' && body.find(']') != std::string_view::npos;
}

std::string_view header_name(std::string_view body) { return trim(body.substr(1, body.rfind(']') - 1)); }

// An entry's name is the text before its first '=', or the whole line when it
// has none: a bare "Spacing" is the key Spacing with no value, and the reader
// stops at it.
void put_value(std::string& text, const Line& line, std::string_view body, std::string_view value) {
    const size_t equals = line.text.find('=');
    if (equals == std::string_view::npos) {
        const size_t name_end = size_t(body.data() + body.size() - line.text.data());
        std::string assignment(1, '=');
        assignment += value;
        text.replace(line.start + name_end, line.text.size() - name_end, assignment);
        return;
    }
    const std::string new_value = value_with_comment(line.text, equals, value);
    text.replace(line.start + equals + 1, line.text.size() - equals - 1, new_value);
}

bool names_key(std::string_view body, std::string_view key) {
    return equal_without_case(trim(body.substr(0, body.find('='))), key);
}

// Puts section/key=value into the text: the first matching key line of the
// first matching section is rewritten (the reader looks at no later section of
// that name), else the key goes after that section's last non-blank line, else
// a new section is appended.
void put_setting(std::string& text, std::string_view section, std::string_view key,
                 std::string_view value) {
    const std::string eol(line_end_of(text));
    bool inside = false;
    std::optional<size_t> insert_at;
    for (size_t start = 0; start < text.size();) {
        const Line line = line_at(text, start);
        start = line.next;
        const std::string_view body = trim(line.text);
        if (body.empty()) continue;
        if (is_header(body)) {
            if (inside) break;
            inside = equal_without_case(header_name(body), section);
            if (inside) insert_at = line.next;
            continue;
        }
        if (!inside) continue;
        if (names_key(body, key)) {
            put_value(text, line, body, value);
            return;
        }
        insert_at = line.next;
    }
    const std::string entry = std::string(key) + "=" + std::string(value) + eol;
    if (insert_at) {
        const bool complete_last_line =
            *insert_at == text.size() && !text.empty() && !ends_with_line_end(text);
        text.insert(*insert_at, complete_last_line ? eol + entry : entry);
        return;
    }
    if (!text.empty() && !ends_with_line_end(text)) text += eol;
    text += eol + "[" + std::string(section) + "]" + eol + entry;
}

// The text of the file as the save may rewrite it: none when something is
// there that cannot be read, or that the reader refuses (too big, UTF-16), so
// that it is never replaced by a file holding only the saved key.
std::optional<std::string> read_settings_text(const std::string& path) {
    std::string text;
    const platform::FileRead read = platform::read_file(path.c_str(), text, settings_file_max_bytes);
    if (read != platform::FileRead::read && read != platform::FileRead::missing) return std::nullopt;
    if (platform::text_encoding(text.data(), text.size()) == platform::TextEncoding::utf16)
        return std::nullopt;
    return text;
}

// A UTF-8 byte-order mark stays in front; the lines behind it are the file.
void put_setting_behind_mark(std::string& text, std::string_view section, std::string_view key,
                             std::string_view value) {
    const bool marked =
        platform::text_encoding(text.data(), text.size()) == platform::TextEncoding::utf8_bom;
    if (!marked) return put_setting(text, section, key, value);
    std::string body = text.substr(platform::utf8_bom_size);
    put_setting(body, section, key, value);
    text.replace(platform::utf8_bom_size, std::string::npos, body);
}

}  // namespace

// Written through a fresh temporary file beside the file (or beside the file a
// link points to), renamed over it in one step: on any failure the file is
// untouched. A text the reader would refuse is never written.
bool save_setting(const char* section, const char* key, const char* value) {
    const std::string& path = settings_ini_path();
    std::optional<std::string> text = read_settings_text(path);
    if (text) put_setting_behind_mark(*text, section, key, value);
    const bool saved = text && text->size() <= settings_file_max_bytes &&
                       platform::replace_file_contents(path.c_str(), text->data(), text->size());
    if (!saved) log_printf("could not save [%s] %s to %s", section, key, path.c_str());
    return saved;
}
