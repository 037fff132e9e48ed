// A fresh folder of its own for a test's files, removed with everything in it.
#pragma once

#include <string>
#include <string_view>

class ScratchFolder {
public:
    // Created under the system's temporary folder, named after `prefix`.
    explicit ScratchFolder(const std::string& prefix = "routelume-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder, without a trailing separator.
    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string file(const std::string& name) const;
    // Creates a subfolder (and its parents); its path.
    std::string make_folder(const std::string& name) const;

private:
    std::string path_;
};

// Whole-file helpers; false or empty on any failure.
bool copy_file_to(const std::string& from, const std::string& to);
bool write_text_file(const std::string& path, const std::string& text);
std::string read_text_file(const std::string& path);
// ASCII text as Notepad saves it as "Unicode": UTF-16 with its byte-order mark.
std::string utf16_text(std::string_view ascii, bool little_endian);
