/* Linux system calls for SH programs run under qemu-sh4eb: number in r3, arguments in r4..r7,
   then r0 and r1, trapa #0x17, result in r0. */
#ifndef VX4K_SH_LINUX_H
#define VX4K_SH_LINUX_H

static inline long sh_syscall6(long number, long a, long b, long c, long d, long e, long f) {
  register long r3 __asm__("r3") = number;
  register long r4 __asm__("r4") = a;
  register long r5 __asm__("r5") = b;
  register long r6 __asm__("r6") = c;
  register long r7 __asm__("r7") = d;
  register long r0 __asm__("r0") = e;
  register long r1 __asm__("r1") = f;
  __asm__ volatile("trapa #0x17" : "+r"(r0) : "r"(r3), "r"(r4), "r"(r5), "r"(r6), "r"(r7), "r"(r1) : "memory", "t");
  return r0;
}

static inline long sh_read(int fd, void *buffer, unsigned long size) { return sh_syscall6(3, fd, (long)buffer, (long)size, 0, 0, 0); }
static inline long sh_write(int fd, const void *buffer, unsigned long size) { return sh_syscall6(4, fd, (long)buffer, (long)size, 0, 0, 0); }
static inline void sh_exit_process(int code) { sh_syscall6(1, code, 0, 0, 0, 0, 0); }
/* mmap2 with MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED at a fixed address. */
static inline long sh_map_fixed(unsigned long address, unsigned long size, int protection) {
  return sh_syscall6(192, (long)address, (long)size, protection, 0x02 | 0x20 | 0x10, -1, 0);
}

/* Reads exactly `size` bytes; returns 0 at end of input. */
static inline int sh_read_all(void *buffer, unsigned long size) {
  unsigned char *p = (unsigned char *)buffer;
  while (size > 0) {
    long n = sh_read(0, p, size);
    if (n <= 0) return 0;
    p += n;
    size -= (unsigned long)n;
  }
  return 1;
}

static inline void sh_write_all(const void *buffer, unsigned long size) {
  const unsigned char *p = (const unsigned char *)buffer;
  while (size > 0) {
    long n = sh_write(1, p, size);
    if (n <= 0) sh_exit_process(3);
    p += n;
    size -= (unsigned long)n;
  }
}

#endif
