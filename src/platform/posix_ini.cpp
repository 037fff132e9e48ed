// The private-profile read of one key on POSIX. Windows has GetPrivateProfileStringA;
// here an own reader answers the same way for the files the settings read. Each rule
// of the Windows reader is one small function below, so that a difference found
// against the real reader is mended in one place.
#include "platform/platform.h"

#include <algorithm>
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

// FNV-1a over the lower-cased section, a separator no name holds, and the
// lower-cased name: names that match without regard to case hash alike.
uint64_t name_hash(std::string_view section, std::string_view name, bool header) {
    uint64_t hash = header ? 0xcbf29ce484222325ull : 0x84222325cbf29ce4ull;
    const auto add = [&hash](char c) { hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull; };
    for (const char c : section) add(ascii_lower(c));
    add('\n');
    for (const char c : name) add(ascii_lower(c));
    return hash;
}

std::string_view text_at(const IniFile& file, size_t at, size_t size) {
    return std::string_view(file.text).substr(at, size);
}

// The slot of the entry with these names, or the empty slot where it goes.
size_t probe(const IniFile& file, uint64_t hash, std::string_view section, std::string_view name,
             bool header) {
    const size_t mask = file.slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint32_t index = file.slots[slot];
        if (index == 0) return slot;
        const IniEntry& entry = file.entries[index - 1];
        if (entry.hash == hash && entry.header == header &&
            same_name(text_at(file, entry.section_at, entry.section_size), section) &&
            same_name(text_at(file, entry.name_at, entry.name_size), name)) {
            return slot;
        }
    }
}

// Kept at most half full, so that a probe ends soon.
void grow_slots(IniFile& file) {
    std::vector<uint32_t> old;
    old.swap(file.slots);
    file.slots.assign(old.empty() ? 64 : old.size() * 2, 0);
    const size_t mask = file.slots.size() - 1;
    for (const uint32_t index : old) {
        if (index == 0) continue;
        size_t slot = file.entries[index - 1].hash & mask;
        while (file.slots[slot] != 0) slot = (slot + 1) & mask;
        file.slots[slot] = index;
    }
}

// Adds the entry unless its names are there already; true when it was added.
bool add_entry(IniFile& file, IniEntry entry) {
    if ((file.entries.size() + 1) * 2 > file.slots.size()) grow_slots(file);
    const std::string_view section = text_at(file, entry.section_at, entry.section_size);
    const std::string_view name = text_at(file, entry.name_at, entry.name_size);
    entry.hash = name_hash(section, name, entry.header);
    const size_t slot = probe(file, entry.hash, section, name, entry.header);
    if (file.slots[slot] != 0) return false;
    file.entries.push_back(entry);
    file.slots[slot] = static_cast<uint32_t>(file.entries.size());
    return true;
}

// The CR or LF that ends the line at `at`, or the end of the text. A plain
// loop: find_first_of asks memchr once for every character.
size_t line_end(std::string_view text, size_t at) {
    while (at < text.size() && text[at] != '\r' && text[at] != '\n') ++at;
    return at;
}

// One sweep over the text: only the first section of a name counts, as Windows
// searches no later one, and in it only the first entry of a key. Entries
// before the first header form a section without a name, which a header "[]"
// never continues. A line ends at a CR as at an LF.
void index_text(IniFile& file, size_t start) {
    const std::string_view text(file.text);
    // Room for every line at once: no entry is moved, no slot rehashed.
    const size_t lines =
        size_t(std::count(text.begin(), text.end(), '\n') + std::count(text.begin(), text.end(), '\r')) +
        2;
    file.entries.reserve(lines);
    size_t slots = 64;
    while (slots < lines * 2) slots *= 2;
    file.slots.assign(slots, 0);
    const auto offset = [&text](std::string_view part) { return size_t(part.data() - text.data()); };
    IniEntry section{};
    section.header = true;
    section.section_at = start;
    bool counted = add_entry(file, section);
    for (size_t at = start; at < text.size();) {
        const size_t end = line_end(text, at);
        const ProfileLine line = parse_line(text.substr(at, end - at));
        at = end + 1;
        if (line.header) {
            section.section_at = offset(line.name);
            section.section_size = line.name.size();
            counted = add_entry(file, section);
            continue;
        }
        if (!counted) continue;
        IniEntry entry{};
        entry.section_at = section.section_at;
        entry.section_size = section.section_size;
        entry.name_at = offset(line.name);
        entry.name_size = line.name.size();
        entry.has_value = line.value.has_value();
        if (line.value) {
            entry.value_at = offset(*line.value);
            entry.value_size = line.value->size();
        }
        add_entry(file, entry);
    }
}

// The value of [section] key; none when either is missing or the entry has no '='.
std::optional<std::string_view> find_value(const IniFile& file, std::string_view section,
                                           std::string_view key) {
    if (file.slots.empty()) return std::nullopt;
    const size_t slot = probe(file, name_hash(section, key, false), section, key, false);
    const uint32_t index = file.slots[slot];
    if (index == 0 || !file.entries[index - 1].has_value) return std::nullopt;
    const IniEntry& entry = file.entries[index - 1];
    return text_at(file, entry.value_at, entry.value_size);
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
    file = IniFile{};
    file.path = path;
    file.size = file_size(path);
    file.too_large = file.size > max_bytes;
    if (file.too_large) return false;
    const FileRead read = read_file(path, file.text, max_bytes);
    if (read == FileRead::too_large) {
        // It grew past the limit since it was measured.
        file.too_large = true;
        file.size = file_size(path);
        return false;
    }
    file.unreadable = read == FileRead::refused;
    if (file.unreadable) return false;
    switch (text_encoding(file.text.data(), file.text.size())) {
        case TextEncoding::utf16:
            file.utf16 = true;
            file.text.clear();
            return false;
        case TextEncoding::utf8_bom: index_text(file, utf8_bom_size); break;
        case TextEncoding::plain: index_text(file, 0); break;
    }
    return true;
}

size_t ini_read(const IniFile& file, const char* section, const char* key, const char* fallback,
                char* out, size_t capacity) {
    if (capacity == 0) return 0;
    const std::optional<std::string_view> value = find_value(file, trim(section), trim(key));
    if (value) return copy_out(strip_quotes(*value), out, capacity);
    // The default loses its quotes as a value does.
    return copy_out(strip_quotes(strip_trailing_blanks(fallback ? fallback : "")), out, capacity);
}

size_t ini_read(const char* path, const char* section, const char* key, const char* fallback, char* out,
                size_t capacity) {
    IniFile file;
    ini_open(path, UINT64_MAX, file);
    return ini_read(file, section, key, fallback, out, capacity);
}

}  // namespace platform
