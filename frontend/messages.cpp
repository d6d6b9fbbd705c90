#include "frontend/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/host_state.h"
#include "frontend/log.h"
#include "frontend/menu.h"

namespace vx4k {

namespace {

constexpr size_t kToastCapacity = 160;
constexpr size_t kErrorTextCapacity = 700;
constexpr size_t kErrorTitleCapacity = 64;
constexpr size_t kQuestionCapacity = 256;

std::string format_bounded(size_t capacity, const char* format, va_list arguments) {
  std::vector<char> text(capacity);
  std::vsnprintf(text.data(), capacity, format, arguments);
  return text.data();
}

// A dialog goes over the page it was asked from. Asked during play, it goes over the game alone, so
// that once it is answered or dismissed the stack is empty and the player is back in the game; with
// no game and no menu there is only the main page to come back to.
void open_dialog(HostState& h, int page) {
  if (h.loop.menu_open) {
    push_page(h, page);
  } else if (h.loop.game_running) {
    open_menu(h, page);
  } else {
    open_menu(h, kPageMain);
    push_page(h, page);
  }
}

}  // namespace

void show_toast(HostState& h, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  h.toast = format_bounded(kToastCapacity, format, arguments);
  va_end(arguments);
  h.toast_expiry = h.clock->now() + 2 * h.frequency;
  log_line("%s", h.toast.c_str());
}

void show_error(HostState& h, const char* title, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  h.menu.error_text = format_bounded(kErrorTextCapacity, format, arguments);
  va_end(arguments);
  h.menu.error_title = std::string(title).substr(0, kErrorTitleCapacity - 1);
  log_line("%s: %s", h.menu.error_title.c_str(), h.menu.error_text.c_str());
  open_dialog(h, kPageError);
}

void ask_confirm(HostState& h, int kind, int value, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  h.menu.confirm_question = format_bounded(kQuestionCapacity, format, arguments);
  va_end(arguments);
  h.menu.confirm_kind = kind;
  h.menu.confirm_value = value;
  log_line("question: %s", h.menu.confirm_question.c_str());
  open_dialog(h, kPageConfirm);
}

}  // namespace vx4k
