/*
 * Creates a uniquely named temporary folder, deletes it with its owner, and offers helpers that
 * read, write and copy whole files as raw bytes.
 */
#include "support/scratch_folder.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
    name.push_back(0);
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot create a folder like " + pattern);
    path_ = name.data();
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing a filesystem error out of
    // the destructor.
    fs::remove_all(path_, ignored);
}

std::string ScratchFolder::file(const std::string& name) const { return path_ + "/" + name; }

std::string ScratchFolder::make_folder(const std::string& name) const {
    std::string folder = file(name);
    fs::create_directories(folder);
    return folder;
}

bool copy_file_to(const std::string& from, const std::string& to) {
    std::error_code error;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && !error;
}

bool write_text_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing first makes a failed write of buffered data show in the result; a failed open gives
    // false too.
    return bool(out.flush());
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string utf16_text(std::string_view ascii, bool little_endian) {
    std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    // 'A' becomes the bytes 41 00 in little-endian order and 00 41 in big-endian order.
    for (const char c : ascii) out += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}
