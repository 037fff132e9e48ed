/*
 * Reads and changes INI text line by line, and moves such text between strings and files. The
 * setter and the getter share the same helpers for splitting lines and recognising headers and
 * keys, so what one writes the other finds. A file edit is a read, a change of the text in memory
 * and a write of the whole file. The encoding functions stand apart: they convert whole texts, and
 * the edits do not call them.
 */
#include "text/ini_edit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <vector>

namespace sim {

namespace {

// The carriage return is in the set so that names and values from files with Windows line ends
// compare equal.
std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// The casts matter: tolower is undefined for negative values, which a plain char above 127 can
// have.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A final newline opens no extra line: "a\nb\n" and "a\nb" both give two lines. Blank lines in
// between are kept, and so is a carriage return at a line's end.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The section a header line opens, or false when the line is none.
bool section_header(const std::string& line, std::string& name) {
    // Text after the bracket is ignored, so "[ Map ] ; note" opens "Map".
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    name = trim(t.substr(1, close - 1));
    return true;
}

// The key of a "key=value" line (not a comment), or false.
bool key_line(const std::string& line, std::string& key) {
    // A line such as "=5" has an empty key and is refused.
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = trim(line.substr(0, eq));
    return !key.empty();
}

// The line must hold a '=', which key_line has checked before the call.
std::string rewritten_line(const std::string& line, const std::string& value) {
    size_t eq = line.find('=');
    std::string out = line.substr(0, eq + 1) + value;
    size_t comment = line.find(';', eq);
    if (comment != std::string::npos) {
        // In "Zoom=5   ; level" the comment starts at column 9. The value 12 makes 7 characters,
        // so two spaces keep it there; 12345 makes 10, so the comment moves to column 11 after one
        // space.
        if (out.size() < comment) out.append(comment - out.size(), ' ');
        else out += ' ';
        out += line.substr(comment);
    }
    return out;
}

}  // namespace

void set_ini_value(std::string& text, const std::string& section, const std::string& key,
                   const std::string& value) {
    std::vector<std::string> lines = split_lines(text);
    bool in_section = false;
    bool section_seen = false;
    size_t insert_at = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (section_header(lines[i], name)) {
            // A section may be opened more than once; keys under each of its headers are
            // considered.
            in_section = same_name(name, section);
            if (in_section && !section_seen) {
                section_seen = true;
                // A section without keys gets the new one right below its first header.
                insert_at = i + 1;
            }
            continue;
        }
        if (!in_section) continue;
        if (key_line(lines[i], name)) {
            // The first match is changed and the search ends, so a later duplicate stays as it
            // was. ini_value also takes the first match and so reads back the new value.
            if (same_name(name, key)) {
                lines[i] = rewritten_line(lines[i], value);
                text.clear();
                for (const std::string& l : lines) text += l + "\n";
                return;
            }
            // Only key lines move this point, so blank lines and comments that close the section
            // stay below the new key.
            insert_at = i + 1;
        }
    }
    if (section_seen) {
        lines.insert(lines.begin() + static_cast<long>(insert_at), key + "=" + value);
    } else {
        // One blank line sets the new section off, unless the text is empty or already ends in
        // one.
        if (!lines.empty() && !trim(lines.back()).empty()) lines.push_back("");
        lines.push_back("[" + section + "]");
        lines.push_back(key + "=" + value);
    }
    text.clear();
    for (const std::string& l : lines) text += l + "\n";
}

std::string ini_value(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& fallback) {
    bool in_section = false;
    for (const std::string& line : split_lines(text)) {
        std::string name;
        if (section_header(line, name)) {
            in_section = same_name(name, section);
        } else if (in_section && key_line(line, name) && same_name(name, key)) {
            // The comment is cut before trimming, so " 5 ; note" gives "5". A key that is present
            // with no value gives an empty string, not the fallback.
            std::string value = line.substr(line.find('=') + 1);
            size_t comment = value.find(';');
            if (comment != std::string::npos) value.resize(comment);
            return trim(value);
        }
    }
    return fallback;
}

// Only a regular file is read: the output folder is the plug-in's home, and
// a FIFO or a device planted there must not block the run. The open itself
// does not wait for a writer.
bool read_text_file(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // Checked on the open descriptor, not on the path, so the file tested is the file read.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::string content;
    char block[4096];
    for (ssize_t got = 0; ok && (got = read(fd, block, sizeof block)) != 0;) {
        if (got < 0) ok = false;
        else content.append(block, static_cast<size_t>(got));
    }
    close(fd);
    // The caller's text is replaced only after a complete read; a failure halfway leaves it
    // untouched.
    if (ok) text = std::move(content);
    return ok;
}

bool write_text_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    // Flushed before the state is tested, as a failed write may show only when the buffer is
    // emptied.
    return static_cast<bool>(out.flush());
}

namespace {
constexpr char utf8_mark[] = "\xEF\xBB\xBF";
}  // namespace

bool is_utf16_text(const std::string& text) {
    return text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0;
}

std::string plain_text(const std::string& text) {
    if (text.rfind(utf8_mark, 0) == 0) return text.substr(3);
    if (!is_utf16_text(text)) return text;
    // FF FE marks little-endian text, where the low byte comes first: FF FE 41 00 gives "A".
    const size_t low = text[0] == '\xFF' ? 0 : 1;  // the byte that holds the character
    std::string plain;
    // Starts behind the two-byte mark; an odd byte at the end is dropped.
    for (size_t i = 2; i + 1 < text.size(); i += 2) plain += text[i + low];
    return plain;
}

std::string with_utf8_mark(const std::string& plain) { return utf8_mark + plain; }

std::string as_utf16(const std::string& plain) {
    std::string text = "\xFF\xFE";
    for (const char c : plain) {
        text += c;
        // Appended as a character, since the string literal "\0" would add nothing.
        text += '\0';
    }
    return text;
}

bool edit_ini_file(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) {
    std::string text;
    // A file that cannot be read counts as empty, so a missing one is created with just this
    // section and key. The result tells whether the write succeeded.
    if (!read_text_file(path, text)) text.clear();
    set_ini_value(text, section, key, value);
    return write_text_file(path, text);
}

}  // namespace sim
