/*
 * Prints one line, then hands back 42 as main's result.
 */
#include "tests/support/sh/guest/sh_guest.h"

int main(void) {
  sh_puts("hello from the core\n");
  return 42;
}
