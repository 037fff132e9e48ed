/*
 * Redraws one line of stderr in place, held back by real time and not by simulated time. update()
 * draws once the delay has passed and a tenth of a second has gone by since the last drawing, and
 * sets shown_; finish() clears the line only when shown_ is set, so calling it again, as the
 * destructor does, has no effect.
 */
#include "output/progress.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace sim {

ProgressBar::ProgressBar(double total, double delay)
    : total_(std::max(total, 1e-3)),
      delay_(delay),
      terminal_(isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

ProgressBar::~ProgressBar() { finish(); }

std::string ProgressBar::bar_text(double simulated, double total, double speed, int cells) {
    double share = std::clamp(simulated / total, 0.0, 1.0);
    // Rounded to the nearest cell: of 40 cells a share of 0.5 fills 20, and 0.99 already fills all
    // 40.
    int full = static_cast<int>(share * cells + 0.5);
    std::string text = "[" + std::string(full, '#') + std::string(cells - full, '.') + "]";
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " %3.0f%%  %.0f / %.0f s  %.1fx real time", share * 100,
                  simulated, total, speed);
    return text + numbers;
}

void ProgressBar::update(double simulated) {
    if (!terminal_) return;
    auto now = std::chrono::steady_clock::now();
    double elapsed = std::chrono::duration<double>(now - start_).count();
    if (elapsed < delay_ || std::chrono::duration<double>(now - last_draw_).count() < 0.1) return;
    last_draw_ = now;
    shown_ = true;
    std::string text = bar_text(simulated, total_, simulated / elapsed, 40);
    std::fprintf(stderr, "\r%s", text.c_str());
    std::fflush(stderr);
}

void ProgressBar::finish() {
    if (!shown_) return;
    shown_ = false;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

}  // namespace sim
