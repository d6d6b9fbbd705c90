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
  if (!h.loop.menu_open) open_menu(h, kPageMain);
  push_page(h, kPageError);
}

void ask_confirm(HostState& h, int kind, int value, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  h.menu.confirm_question = format_bounded(kQuestionCapacity, format, arguments);
  va_end(arguments);
  h.menu.confirm_kind = kind;
  h.menu.confirm_value = value;
  log_line("question: %s", h.menu.confirm_question.c_str());
  push_page(h, kPageConfirm);
}

}  // namespace vx4k
