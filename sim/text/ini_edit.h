// Edits of Routelume.ini as a user makes them in a text editor: one key's
// value rewritten where it stands, its comment and the rest of the file kept.
#pragma once

#include <string>

namespace sim {

// Sets [section] key=value in INI text (section and key matched without
// regard to letter case). The value between '=' and a trailing comment is
// replaced, keeping the comment's column where the new value fits; a missing
// key goes after the last key of its section, a missing section at the end.
void set_ini_value(std::string& text, const std::string& section, const std::string& key,
                   const std::string& value);

// The value of [section] key as the file holds it (trimmed, comment cut), or
// `fallback` when absent.
std::string ini_value(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& fallback);

// The same on a file; false when it cannot be read or written.
bool edit_ini_file(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value);
bool read_text_file(const std::string& path, std::string& text);

// Notepad's encodings of a settings file. UTF-16 text as the plug-in meets it
// (a byte-order mark of either order), which it does not read.
bool is_utf16_text(const std::string& text);
// The text as a plain 8-bit file holds it: a UTF-8 mark dropped, UTF-16 of
// the ASCII a settings file holds narrowed back.
std::string plain_text(const std::string& text);
// Plain text saved as UTF-8 with its mark, or as little-endian UTF-16 with its mark.
std::string with_utf8_mark(const std::string& plain);
std::string as_utf16(const std::string& plain);
bool write_text_file(const std::string& path, const std::string& text);

}  // namespace sim
