// printf-style texts for check failures and summaries.
#pragma once

#include <string>

namespace sim {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Appends a number with a fixed count of decimals (no exponent, "-0" printed as "0").
void append_fixed(std::string& out, double value, int decimals);
// A number with a fixed count of decimals, as the trace writes numbers.
std::string fixed(double value, int decimals);

}  // namespace sim
