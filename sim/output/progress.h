// A progress bar on stderr for runs that take more than a few seconds: the
// share of the scenario's time done, simulated seconds, and how much faster
// than real time the run goes. Drawn only on a terminal.
#pragma once

#include <chrono>
#include <string>

namespace sim {

class ProgressBar {
public:
    // `total` simulated seconds; nothing shows before `delay` real seconds.
    explicit ProgressBar(double total, double delay = 2.0);
    ~ProgressBar();
    void update(double simulated);
    void finish();  // clears the bar

    // The bar's text for a share done (0..1), for a width of `cells`.
    static std::string bar_text(double simulated, double total, double speed, int cells);

private:
    double total_;
    double delay_;
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace sim
