#pragma once

namespace vx4k {

struct HostState;

// Messages: a two-second note on screen, the error page, a confirmation question. Each is logged.
void show_toast(HostState& h, const char* format, ...) __attribute__((format(printf, 2, 3)));
void show_error(HostState& h, const char* title, const char* format, ...) __attribute__((format(printf, 3, 4)));
void ask_confirm(HostState& h, int kind, int value, const char* format, ...) __attribute__((format(printf, 4, 5)));

}  // namespace vx4k
