/* The few C library declarations SQLite needs on the board, where there is no C library: the
   headers it includes (stdio.h, stdlib.h, string.h, ...) all come here, and libc.c defines them. */
#ifndef VX4K_WORKLOAD_LIBC_H
#define VX4K_WORKLOAD_LIBC_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#define assert(condition) ((void)0)

void* memcpy(void* destination, const void* source, size_t size);
void* memmove(void* destination, const void* source, size_t size);
void* memset(void* destination, int value, size_t size);
int memcmp(const void* a, const void* b, size_t size);
void* memchr(const void* bytes, int value, size_t size);
size_t strlen(const char* text);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t size);
char* strchr(const char* text, int c);
char* strrchr(const char* text, int c);
size_t strspn(const char* text, const char* accept);
size_t strcspn(const char* text, const char* reject);
void abort(void) __attribute__((noreturn));

/* Only SQL's current_time() and friends use these; the workload never calls them. */
typedef long time_t;
struct tm {
  int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};
struct tm* gmtime(const time_t* time);
size_t strftime(char* text, size_t size, const char* format, const struct tm* time);

#endif
