/*
 * Copies the built module into a scratch folder and loads it into a substitute host, leaving init
 * to the test. Game calls are answered by a simulated game with a straight road and a car. The
 * helpers write settings beside the module and search the host's records.
 */
#include "plugin_under_test.h"

#include <algorithm>
#include <stdexcept>

PluginUnderTest::PluginUnderTest(sim::HostOptions options, const std::string& module_subfolder)
    : tmpdir_("TMPDIR", folder_.make_folder("temp")),
      module_folder_((module_subfolder.empty() ? folder_.path() : folder_.make_folder(module_subfolder)) +
                     "/"),
      host(std::move(options)) {
    const std::string module = module_folder_ + "Routelume.asi";
    if (!copy_file_to(ROUTELUME_MODULE_PATH, module))
        throw std::runtime_error("cannot copy the module to " + module);
    std::string error;
    // Loading does not initialise the plug-in, so a test can still write settings or change host
    // options first.
    if (!host.load(module, &error)) throw std::runtime_error(error);
    game.set_straight_road({0, 0, 0}, 0, 500);
    game.place_car(20);
    host.set_invoke(game.invoke_handler());
}

void PluginUnderTest::write_settings(const std::string& text) const {
    if (!write_text_file(module_folder_ + "Routelume.ini", text))
        throw std::runtime_error("cannot write Routelume.ini");
}

int PluginUnderTest::count_lines(const std::string& line) const {
    // Only whole lines match, prefix included.
    return int(std::count(log().begin(), log().end(), line));
}

std::vector<sim::ServiceCall> PluginUnderTest::calls_of(const std::string& service) const {
    std::vector<sim::ServiceCall> found;
    for (const auto& call : host.service_calls())
        if (call.service == service) found.push_back(call);
    return found;
}
