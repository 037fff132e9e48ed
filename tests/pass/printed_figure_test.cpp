// Two floats with the same printed_figure print the same text: checked on
// floats of every size and sign, and most of all right at and around the
// halves of the last decimal, where printing rounds.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pass/pass.h"

namespace {

std::vector<float> floats_to_print(int decimals) {
    std::mt19937 random(99 + decimals);
    std::uniform_real_distribution<float> small(-3, 3), large(-30000, 30000);
    std::uniform_int_distribution<int> whole(-2000, 2000);
    const float unit = std::pow(10.0f, static_cast<float>(-decimals));
    std::vector<float> values{0.0f, -0.0f, 1e-30f, -1e-30f, 1e30f, -1e30f};
    for (int i = 0; i < 20000; ++i) {
        values.push_back(small(random));
        values.push_back(large(random));
        // A half of the last decimal and its neighbours a few steps away.
        float half = (static_cast<float>(whole(random)) + 0.5f) * unit;
        for (int step = 0; step < 3; ++step) {
            values.insert(values.end(), {half, std::nextafter(half, 1e30f), std::nextafter(half, -1e30f)});
            half = std::nextafter(half, 1e30f);
        }
        const float exact = static_cast<float>(whole(random)) * unit;
        values.insert(values.end(), {exact, std::nextafter(exact, 1e30f), std::nextafter(exact, -1e30f)});
    }
    return values;
}

TEST(PrintedFigure, TheSameFigureIsTheSameText) {
    for (int decimals = 0; decimals <= 3; ++decimals) {
        std::map<uint64_t, std::string> text_of_figure;
        int shared = 0;
        for (float value : floats_to_print(decimals)) {
            char text[64];
            std::snprintf(text, sizeof text, "%.*f", decimals, value);
            const uint64_t figure = std::bit_cast<uint64_t>(printed_figure(value, decimals));
            const auto [at, added] = text_of_figure.emplace(figure, text);
            if (added) continue;
            ++shared;
            ASSERT_EQ(at->second, text) << value << " with " << decimals << " decimals";
        }
        EXPECT_GT(shared, 1000);  // many values did share a figure
    }
}

}  // namespace
