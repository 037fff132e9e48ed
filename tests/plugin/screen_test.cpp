// The draw callback in this process: when it draws, the band and the text it
// draws, and the text scale over screen heights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "plugin/plugin.h"
#include "settings/settings.h"

namespace {

// One record serves both drawing functions: a rectangle leaves scale 0 and the text empty, a text
// leaves w and h 0. Both fill it by position, so a field moved here must move there too.
struct Drawn {
    bool is_text;
    float x, y, w, h, scale, r, g, b, a;
    int32_t layer;
    std::string text;
};

// Its address doubles as the host pointer in the context, which both functions compare, so a
// callback that hands on another pointer fails.
std::vector<Drawn> drawn;

void draw_rect(void* host, float x, float y, float w, float h, float r, float g, float b, float a,
               int32_t layer) {
    EXPECT_EQ(host, &drawn);
    drawn.push_back({false, x, y, w, h, 0, r, g, b, a, layer, {}});
}

void draw_text(void* host, float x, float y, const TextView* text, float scale, float r, float g, float b,
               float a, int32_t layer) {
    EXPECT_EQ(host, &drawn);
    // Reads one character past the counted size, so the view must point into a terminated buffer.
    EXPECT_EQ(text->data[text->size], 0) << "texts end in a terminator";
    drawn.push_back({true, x, y, 0, 0, scale, r, g, b, a, layer, std::string(text->data, text->size)});
}

class DrawCallback : public ::testing::Test {
protected:
    void SetUp() override {
        drawn.clear();
        settings.General.Debug = true;
        context.host = &drawn;
        context.rect = draw_rect;
        context.text = draw_text;
        size(1920, 1080);
    }
    // Debug and the screen text belong to the whole process and would otherwise carry over into
    // the next test.
    void TearDown() override {
        settings.General.Debug = false;
        set_screen_text("");
    }
    void size(float width, float height) {
        context.width = width;
        context.height = height;
    }
    // Returns a copy, so an earlier result survives when a later draw clears the shared record.
    std::vector<Drawn> draw() {
        drawn.clear();
        draw_callback(nullptr, &context);
        return drawn;
    }
    DrawContext context{};
};

TEST_F(DrawCallback, DrawsADarkBandAndTheTextAcrossTheBottom) {
    set_screen_text("following the route | 0.41 ms a frame (peak 0.9)");
    const auto calls = draw();
    ASSERT_EQ(calls.size(), 2u);
    const Drawn& band = calls[0];
    EXPECT_FALSE(band.is_text);
    EXPECT_FLOAT_EQ(band.x, 0);
    // The numbers are shares of the height: 0.925 * 1080 = 999 for the band's top, 0.03 * 1080 =
    // 32.4 for its height and 0.928 * 1080 = 1002.24 for the text.
    EXPECT_FLOAT_EQ(band.y, 999);
    EXPECT_FLOAT_EQ(band.w, 1920);
    EXPECT_FLOAT_EQ(band.h, 32.4f);
    EXPECT_EQ((std::vector<float>{band.r, band.g, band.b}), (std::vector<float>{0, 0, 0}));
    EXPECT_FLOAT_EQ(band.a, 0.63f);
    EXPECT_EQ(band.layer, 0);

    const Drawn& text = calls[1];
    EXPECT_TRUE(text.is_text);
    EXPECT_EQ(text.text, "Routelume  following the route | 0.41 ms a frame (peak 0.9)");
    EXPECT_FLOAT_EQ(text.x, 960);
    EXPECT_FLOAT_EQ(text.y, 1002.24f);
    EXPECT_FLOAT_EQ(text.scale, 1.35f);
    EXPECT_EQ((std::vector<float>{text.r, text.g, text.b, text.a}), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(text.layer, 1);
}

TEST_F(DrawCallback, TextScaleGrowsWithTheHeightButNotBelowAQuarter) {
    set_screen_text("x");
    struct Case {
        float height;
        float scale;
    };
    // The scale is the height over 800 with a floor: 1080 / 800 = 1.35, 200 / 800 = 0.25 just
    // meets the floor, and 10 / 800 = 0.0125 is raised to 0.25.
    for (const Case c : {Case{1080, 1.35f}, Case{2160, 2.7f}, Case{400, 0.5f}, Case{200, 0.25f},
                         Case{10, 0.25f}, Case{0, 0.25f}}) {
        size(100, c.height);
        const auto calls = draw();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_FLOAT_EQ(calls[1].scale, c.scale) << "height " << c.height;
    }
}

TEST_F(DrawCallback, DrawsNothingWithoutDebugTextOrDrawingFunctions) {
    set_screen_text("status");
    settings.General.Debug = false;
    EXPECT_TRUE(draw().empty()) << "Debug off";
    settings.General.Debug = true;
    ASSERT_EQ(draw().size(), 2u) << "the text was kept while Debug was off";

    set_screen_text("");
    EXPECT_TRUE(draw().empty()) << "empty text";
    set_screen_text(nullptr);
    EXPECT_TRUE(draw().empty()) << "null text";

    set_screen_text("status");
    context.rect = nullptr;
    EXPECT_TRUE(draw().empty()) << "no rectangle function";
    // Put back before the text function is taken away, so that one function at a time is missing.
    context.rect = draw_rect;
    context.text = nullptr;
    EXPECT_TRUE(draw().empty()) << "no text function";
    // draw() passes the fixture's context, so a null context needs a direct call, with the record
    // cleared by hand.
    drawn.clear();
    draw_callback(nullptr, nullptr);
    EXPECT_TRUE(drawn.empty());
}

TEST_F(DrawCallback, ALongScreenTextIsCutNotDropped) {
    const std::string status(status_line_size - 1, 's');
    const std::string figures = " | 12.34 ms a frame (peak 99.9)";
    set_screen_text((status + figures).c_str());
    auto calls = draw();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].text, "Routelume  " + status + figures) << "the loop's longest text fits";

    // The limit counts the text without its prefix, and one place of it goes to the terminator.
    set_screen_text(std::string(1000, 'y').c_str());
    calls = draw();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].text, "Routelume  " + std::string(screen_text_size - 1, 'y'));
}

}  // namespace
