// The examples of docs/scenarios.md work as written: a reader copies them.
// The whole scenario drives and passes; every event and settings example is
// taken by the parser.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli_support.h"
#include "scenario/scenario.h"

namespace sim {
namespace {

std::string reference() { return read_file(ROUTELUME_SOURCE_DIR "/docs/scenarios.md"); }

// Returns copies of capture group 1, not of the whole match, so a pattern passed here needs a
// group around the part to keep. The iterator reads from text and pattern, which outlive the loop;
// the copies stay valid after the caller's temporaries are gone.
std::vector<std::string> all_matches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        found.push_back((*it)[1]);
    return found;
}

TEST(ReferenceExamples, EveryScenarioDrivesAndPasses) {
    // The body may hold no backtick, so a match stops at its own closing fence and never runs on
    // into the next block.
    const std::vector<std::string> blocks = all_matches(reference(), std::regex("```json\n([^`]*)```"));
    // With no match the loop would run zero times and the test would pass having driven nothing.
    ASSERT_FALSE(blocks.empty());
    for (size_t i = 0; i < blocks.size(); ++i) {
        const std::string folder = fresh_folder("reference_example_" + std::to_string(i));
        write_file(folder + "/example.json", blocks[i]);
        CliRun run =
            run_sim({folder + "/example.json", "--out", folder + "/run", "--no-progress"}, folder);
        EXPECT_EQ(run.exit_code, 0) << blocks[i] << run.out << run.err;
    }
}

TEST(ReferenceExamples, EveryEventAndSettingsExampleIsTaken) {
    const std::string doc = reference();
    std::vector<std::string> events = all_matches(doc, std::regex("`(\\{\"at\": [^`]*\\})`"));
    // Compares counts only, not one kind with another.
    ASSERT_GE(events.size(), event_kind_names().size());
    for (const std::string& event : events) {
        Scenario s;
        std::string error;
        // An event alone is no scenario, so it is put into a small one: {"at": 5, "do":
        // "delete_ini"} becomes the single element of "events".
        EXPECT_TRUE(parse_scenario(R"({"start": [0, 0], "waypoint": [1, 1], "events": [)" + event + "]}",
                                   "e", s, &error))
            << event << ": " << error;
    }
    // The capture keeps the "settings" key but no outer braces, so it can be pasted in below as
    // one more member after the waypoint.
    std::vector<std::string> settings = all_matches(doc, std::regex("`(\"settings\": [^`]*)`"));
    ASSERT_FALSE(settings.empty());
    for (const std::string& setting : settings) {
        Scenario s;
        std::string error;
        EXPECT_TRUE(
            parse_scenario(R"({"start": [0, 0], "waypoint": [1, 1], )" + setting + "}", "e", s, &error))
            << setting << ": " << error;
    }
}

}  // namespace
}  // namespace sim
