// Runs the built simulator as a child process.
#include "cli_support.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

// The shell expands nothing inside single quotes. A quote within the argument closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Deletes what an earlier run left under this name, so two tests must not share one.
std::string fresh_folder(const std::string& name) {
    std::string folder = std::string(ROUTELUME_BUILD_DIR) + "/sim-cli-tests/" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Without the marker the result is empty; without the closing text it runs to the end of the page.
std::string replay_data(const std::string& page) {
    const std::string marker = "const REPLAY_DATA = ";
    size_t from = page.find(marker);
    if (from == std::string::npos) return {};
    from += marker.size();
    size_t to = page.find(";</script>", from);
    return page.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

CliRun run_sim(const std::vector<std::string>& args, const std::string& folder, int time_limit_s) {
    std::string command = time_limit_s > 0 ? "timeout -k 2 " + std::to_string(time_limit_s) + " " : "";
    command += quoted(ROUTELUME_SIM);
    for (const std::string& arg : args) command += " " + quoted(arg);
    // The redirections stay outside the quotes so that the shell acts on them. It opens both files
    // before the simulator starts, so the folder must exist already.
    command += " >" + quoted(folder + "/stdout") + " 2>" + quoted(folder + "/stderr") + " </dev/null";
    int status = std::system(command.c_str());
    CliRun run;
    // system() returns a wait status, not an exit code: on Linux exit code 2 arrives as 512. A
    // command ended by a signal gives -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_file(folder + "/stdout");
    run.err = read_file(folder + "/stderr");
    return run;
}

}  // namespace sim
