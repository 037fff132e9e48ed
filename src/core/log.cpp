// Lines in the host's log and the on-screen hint. Messages are formatted into
// fixed buffers and cut, never rejected.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/core.h"

namespace {

// Formats messages into stack buffers, puts the prefix before them and hands them to the host's
// log through log_raw. notify logs its text first, then shows it as a hint through the native call
// path, provided the one lookup kept in core.hint found the function.
constexpr char line_prefix_format[] = "Routelume: %s";

template <size_t message_size, size_t line_size>
void log_formatted(const char* format, va_list values) {
    char message[message_size];
    // A negative result means formatting failed; the message is emptied so that no unspecified
    // bytes are logged.
    if (std::vsnprintf(message, sizeof message, format, values) < 0) message[0] = 0;
    char line[line_size];
    std::snprintf(line, sizeof line, line_prefix_format, message);
    log_raw(line);
}

constexpr char hint_title[] = "Routelume";
constexpr float hint_seconds = 2.5f;

// The first notification asks the host for its hint function, once per load.
void look_up_hint(const HostApi& api) {
    HintState& hint = core.hint;
    // Set before the lookup, so a failed one also counts and is not repeated at every
    // notification.
    hint.looked_up = true;
    const TextView name{hint_function_name, std::strlen(hint_function_name)};
    if (api.lookup(api.user_data, &name, &hint.id) != host_ok) hint.id = 0;
    if (hint.id == 0) log_printf_short("TAMO::_SHOW_HINT is not offered: messages only go to tamo.log");
}

void show_hint(const char* text) {
    HintState& hint = core.hint;
    // The call passes an address, so the text goes into a buffer that outlives this function, cut
    // to 255 characters.
    std::snprintf(hint.message, sizeof hint.message, "%s", text);
    native_begin(hint.id);
    native_push(word_pointer(hint_title));
    native_push(word_pointer(hint.message));
    native_push(word_float(hint_seconds));
    for (int i = 0; i < 4; ++i) native_push(0);
    native_invoke();
}

}  // namespace

void log_raw(const char* line) {
    const HostApi* api = core.host_api.load();
    if (!api || !api->log) return;
    // A null line becomes an empty view, as strlen must not be given null.
    const TextView view{line, line ? std::strlen(line) : 0};
    api->log(api->user_data, 2, &view);
}

void log_printf(const char* format, ...) {
    va_list values;
    va_start(values, format);
    log_formatted<900, 1000>(format, values);
    va_end(values);
}

void log_printf_short(const char* format, ...) {
    va_list values;
    va_start(values, format);
    log_formatted<600, 700>(format, values);
    va_end(values);
}

void notify(const char* text) {
    if (!text) text = "";
    log_printf_short("%s", text);
    const HostApi* api = core.host_api.load();
    if (!api || !api->lookup) return;
    if (!core.hint.looked_up) look_up_hint(*api);
    if (core.hint.id != 0) show_hint(text);
}
