// The simulator's tables of what a scenario may name (settings with their
// type and bounds, the settings page's rows) are the plug-in's own, and the
// reference lists every entry of both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "scenario/plugin_settings.h"
#include "settings/settings.h"

namespace sim {
namespace {

// Compares the simulator's settings, page rows and colour choices with the plug-in's own tables,
// then looks each of them up in docs/scenarios.md, and last tries the hint for a misspelt name.
// The helpers turn the plug-in's types, bounds and row kinds into the simulator's terms so that
// both sides can be compared. Settings are matched by section and key, whatever their order, while
// page rows and colour choices must agree position by position. The tests share no state.
SettingKind kind_of(SettingType type) {
    switch (type) {
        case SettingType::flag:
        case SettingType::shared_flag: return SettingKind::flag;
        case SettingType::key: return SettingKind::key;
        case SettingType::real: return SettingKind::real;
        case SettingType::whole: return SettingKind::whole;
        case SettingType::name: return SettingKind::name;
        case SettingType::source: return SettingKind::source;
        case SettingType::rgb: return SettingKind::rgb;
    }
    // With no default case above, a compiler can warn when a new SettingType is left unmapped.
    return SettingKind::name;
}

// The fixed bounds a setting has (those tied to MinDistance have none).
std::pair<double, double> bounds_of(const SettingDef& def) {
    constexpr double none = std::numeric_limits<double>::infinity();
    switch (def.bound) {
        case SettingBound::clamp: return {def.low, def.high};
        case SettingBound::at_least: return {def.low, none};
        default: return {-none, none};
    }
}

// Whatever is neither toggle nor choice counts as a slider, labels too, so the caller drops labels
// first.
PageRowKind kind_of_row(uint32_t kind) {
    return kind == row_toggle   ? PageRowKind::toggle
           : kind == row_choice ? PageRowKind::choice
                                : PageRowKind::slider;
}

TEST(PluginSettings, AreThePlugInsTableOfSettings) {
    const auto known = known_settings();
    // With equal sizes and each plug-in key found below, the simulator has no extra key either, as
    // long as no key is repeated.
    EXPECT_EQ(known.size(), setting_count) << "the simulator's keys and the plug-in's differ";
    for (size_t i = 0; i < setting_count; ++i) {
        const SettingDef& def = setting_table[i];
        SCOPED_TRACE(std::string(def.section) + " " + def.key);
        const auto same_key = [&def](const KnownSetting& k) {
            return std::string(k.section) == def.section && std::string(k.key) == def.key;
        };
        const auto found = std::find_if(known.begin(), known.end(), same_key);
        // Fatal, because found is dereferenced next.
        ASSERT_NE(found, known.end()) << "the simulator does not know this key";
        const KnownSetting& k = *found;
        EXPECT_EQ(k.kind, kind_of(def.field.type)) << def.key;
        auto [low, high] = bounds_of(def);
        // Narrowed to float so that 0.1 and 0.1f agree; two infinities of the same sign compare
        // equal as well.
        EXPECT_FLOAT_EQ(static_cast<float>(k.low), static_cast<float>(low))
            << def.section << " " << def.key;
        EXPECT_FLOAT_EQ(static_cast<float>(k.high), static_cast<float>(high))
            << def.section << " " << def.key;
    }
}

TEST(PluginSettings, PageRowsAreThePagesRowsThenItsButton) {
    std::vector<const PageRow*> rows;
    // rows points into page, so page must outlive it and stay unchanged.
    const std::vector<PageRow> page = initial_page_rows();
    for (const PageRow& row : page) {
        if (row.kind != row_label) rows.push_back(&row);
    }
    const auto known = known_page_rows();
    // The extra entry is the button; the loop indexes both lists, so a mismatch must stop here.
    ASSERT_EQ(known.size(), rows.size() + 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_STREQ(known[i].label, rows[i]->label) << i;
        EXPECT_EQ(known[i].kind, kind_of_row(rows[i]->kind)) << rows[i]->label;
        if (known[i].kind != PageRowKind::slider) continue;
        EXPECT_FLOAT_EQ(static_cast<float>(known[i].minimum), rows[i]->minimum) << rows[i]->label;
        EXPECT_FLOAT_EQ(static_cast<float>(known[i].maximum), rows[i]->maximum) << rows[i]->label;
    }
    // The button is added by the page itself; the menu_page scenario presses it by this label.
    EXPECT_STREQ(known.back().label, "Restore defaults");
    EXPECT_EQ(known.back().kind, PageRowKind::button);
    const auto choices = known_colour_choices();
    ASSERT_EQ(choices.size(), std::size(colour_choices));
    for (size_t i = 0; i < choices.size(); ++i) EXPECT_STREQ(choices[i], colour_choices[i].label);
}

TEST(PluginSettings, TheReferenceListsEverySettingAndRow) {
    std::ifstream in(ROUTELUME_SOURCE_DIR "/docs/scenarios.md");
    std::ostringstream text;
    // If the file cannot be opened, doc stays empty and the lookups below fail.
    text << in.rdbuf();
    const std::string doc = text.str();
    auto part = [&doc](const std::string& heading) {
        // The newline after the heading makes it a whole-line match, so "Settings" does not find
        // "## Settings-page rows".
        size_t start = doc.find("\n## " + heading + "\n");
        if (start == std::string::npos) return std::string();
        // start + 1 skips this heading's own newline; from start the search would find the same
        // heading and give an empty part.
        size_t end = doc.find("\n## ", start + 1);
        return doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    const std::string settings = part("Settings"), rows = part("Settings-page rows");
    for (const KnownSetting& k : known_settings())
        EXPECT_NE(settings.find(std::string("\n| `") + k.section + "` | `" + k.key + "` |"),
                  std::string::npos)
            << k.section << " " << k.key;
    for (const KnownPageRow& row : known_page_rows())
        EXPECT_NE(rows.find(std::string("\n| ") + row.label + " |"), std::string::npos) << row.label;
    for (const char* choice : known_colour_choices())
        EXPECT_NE(rows.find(choice), std::string::npos) << choice;
}

TEST(NearestName, NamesATypoButNoOtherWord) {
    const std::vector<std::string> names = {"Spacing", "SpacingSeconds", "MinDistance", "Arrows",
                                            "General"};
    EXPECT_EQ(nearest_name_hint("Spaceing", names), " (did you mean Spacing?)");
    EXPECT_EQ(nearest_name_hint("Arows", names), " (did you mean Arrows?)");
    // Case aside, this is three missing letters from SpacingSeconds but four surplus ones from
    // Spacing, so the longer name is nearer.
    EXPECT_EQ(nearest_name_hint("spacingsecs", names), " (did you mean SpacingSeconds?)");
    EXPECT_EQ(nearest_name_hint("Colour", names), "");
}

}  // namespace
}  // namespace sim
