// The figures of the status line: a float as the text it prints to.
#include <cmath>

#include "pass/pass.h"

double printed_figure(float value, int decimals) {
    static constexpr double scale[] = {1, 10, 100, 1000};
    // A float times 1000 has at most 34 significant bits, and twice that as
    // many: both exact in a double.
    const double last_decimals = static_cast<double>(value) * scale[decimals];
    const double twice = 2 * last_decimals;
    const bool at_a_half = twice == std::floor(twice) && std::fmod(twice, 2) != 0;
    if (at_a_half) return twice;
    // std::round breaks no tie here, so it is the nearest whole number in any
    // rounding mode; a zero keeps the value's sign, which "-0" shows.
    return 2 * std::round(last_decimals);
}
