// printf-style texts for check failures and summaries.
#include "text/text_format.h"

#include <cstdarg>
#include <cstdio>

#include "output/trace.h"

namespace sim {

std::string format(const char* pattern, ...) {
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

std::string fixed(double value, int decimals) {
    std::string out;
    append_fixed(out, value, decimals);
    return out;
}

}  // namespace sim
