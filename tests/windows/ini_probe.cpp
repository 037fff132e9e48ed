// Answers private-profile reads for the differential test of the POSIX reader.
// The query file (argument 1) holds one read a line: the file path, section,
// key and default as hexadecimal bytes ("-" for the empty text) and the buffer
// size in decimal, separated by spaces. For each read, one line goes to
// standard output: the count GetPrivateProfileStringA returned and the
// buffer's text in hexadecimal ("-" when empty).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool from_hex(const std::string& hex, std::string& text) {
    text.clear();
    if (hex == "-") return true;
    if (hex.size() % 2 != 0) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1) return false;
        text.push_back(static_cast<char>(value));
    }
    return true;
}

std::string to_hex(const char* text, size_t size) {
    if (size == 0) return "-";
    std::string hex;
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(text[i]));
        hex += pair;
    }
    return hex;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ini_probe QUERIES\n");
        return 2;
    }
    std::ifstream queries(argv[1], std::ios::binary);
    if (!queries) {
        std::fprintf(stderr, "ini_probe: cannot read %s\n", argv[1]);
        return 2;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    std::string line;
    int number = 0;
    while (std::getline(queries, line)) {
        ++number;
        std::istringstream fields(line);
        std::string hex[4], path, section, key, fallback;
        unsigned long capacity = 0;
        if (!(fields >> hex[0] >> hex[1] >> hex[2] >> hex[3] >> capacity) || capacity == 0 ||
            !from_hex(hex[0], path) || !from_hex(hex[1], section) || !from_hex(hex[2], key) ||
            !from_hex(hex[3], fallback)) {
            std::fprintf(stderr, "ini_probe: query %d is malformed\n", number);
            return 2;
        }
        std::vector<char> out(capacity, '\x7f');
        const DWORD count = GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(),
                                                     out.data(), DWORD(capacity), path.c_str());
        std::printf("%lu %s\n", static_cast<unsigned long>(count),
                    to_hex(out.data(), strnlen(out.data(), capacity)).c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
