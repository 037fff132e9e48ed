/*
 * Saves, then replaces a process-wide variable; overrides of the same name must unwind in reverse
 * order.
 */
#include "support/environment_override.h"

#include <cstdlib>

EnvironmentOverride::EnvironmentOverride(std::string name, const std::string& value)
    : name_(std::move(name)) {
    // Copied before setenv, which can invalidate the pointer getenv returned.
    if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
    setenv(name_.c_str(), value.c_str(), 1);
}

EnvironmentOverride::~EnvironmentOverride() {
    if (previous_) setenv(name_.c_str(), previous_->c_str(), 1);
    else unsetenv(name_.c_str());
}
