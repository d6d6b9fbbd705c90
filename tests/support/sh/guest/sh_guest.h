/* Ports of the test bus, for guest programs run by the SH test harness. */
#ifndef VX4K_SH_GUEST_H
#define VX4K_SH_GUEST_H

#define SH_EXIT_PORT ((volatile unsigned int *)0x1F000000)
#define SH_CONSOLE_PORT ((volatile unsigned char *)0x1F000004)

static inline void sh_exit(unsigned int code) { *SH_EXIT_PORT = code; }

static inline void sh_puts(const char *s) {
  while (*s) *SH_CONSOLE_PORT = (unsigned char)*s++;
}

#endif
