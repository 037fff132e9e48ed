// docs/scenarios.md names every field and event kind the parser accepts and
// every check of the oracle's table, each in its own part of the reference.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "oracle/check_names.h"
#include "scenario/scenario.h"

namespace sim {
namespace {

// Loads the scenario reference afresh for each test and checks that the names the parser and the
// oracle report appear in it. SetUp fails the test before its body runs if the file cannot be
// opened. Each test cuts out the sections it needs with part and searches those alone, so a name
// listed under another heading does not count.
class Reference : public ::testing::Test {
public:
    void SetUp() override {
        std::ifstream in(ROUTELUME_SOURCE_DIR "/docs/scenarios.md");
        ASSERT_TRUE(in) << "no docs/scenarios.md";
        std::ostringstream text;
        text << in.rdbuf();
        doc = text.str();
    }

    // The text under "## heading", up to the next heading of that level.
    std::string part(const std::string& heading) const {
        size_t start = doc.find("\n## " + heading + "\n");
        if (start == std::string::npos) return "";
        // A "### " heading does not match this pattern, so the blocks of the event kinds stay
        // inside their part.
        size_t end = doc.find("\n## ", start + 1);
        return doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

    std::string doc;
};

TEST_F(Reference, NamesEveryFieldOfAScenarioAndOfAnEvent) {
    const std::string fields = part("Fields"), event_part = part("Event fields");
    for (const char* field : scenario_fields())
        EXPECT_NE(fields.find(std::string("\n| `") + field + "` |"), std::string::npos) << field;
    for (const char* field : event_fields())
        EXPECT_NE(event_part.find(std::string("\n| `") + field + "` |"), std::string::npos) << field;
}

TEST_F(Reference, ShowsEveryEventKindWithAnExample) {
    const std::string kinds = part("Event kinds");
    for (const char* kind : event_kind_names()) {
        const std::string heading = std::string("\n### `") + kind + "`\n";
        size_t at = kinds.find(heading);
        // Fatal, as substr throws when at is npos.
        ASSERT_NE(at, std::string::npos) << kind;
        // The last kind has no heading after it, so its body runs to the end of the part.
        size_t next = kinds.find("\n### ", at + 1);
        const std::string body =
            kinds.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // Searched in this kind's own block, so an example under another kind does not count.
        EXPECT_NE(body.find(std::string("\"do\": \"") + kind + "\""), std::string::npos)
            << kind << ": no example";
    }
}

TEST_F(Reference, TellsWhatEveryCheckHoldsAndTheExitCodes) {
    const std::string checks = part("Checks");
    for (const CheckEntry& entry : check_table())
        EXPECT_NE(checks.find(std::string("\n| `") + entry.name + "` |"), std::string::npos) << entry.name;
    const std::string codes = part("Exit codes");
    // The newline ties the code to a row's first cell, not a later column.
    for (const char* code : {"\n| 0 |", "\n| 1 |", "\n| 2 |"})
        EXPECT_NE(codes.find(code), std::string::npos) << code;
}

}  // namespace
}  // namespace sim
