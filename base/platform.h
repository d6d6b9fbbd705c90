#pragma once
// The few system services the machine itself needs, in a form every system offers: files named
// by UTF-8 paths and the local time. The host's fuller file layer (frontend/platform/) builds on
// these.

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

namespace vx4k {

/// Opens a file named by a UTF-8 path with a C mode ("rb", "wb", ...); null on failure. Windows
/// gets the name as UTF-16, so that every name opens, not only those of the local code page.
std::FILE* open_file(const std::string& path, const char* mode);

/// What a test puts in place of a file system that refuses writes (read-only, or a device gone):
/// asked with the path before any file is opened for writing; a non-zero errno value fails that
/// open with it. Null, the default, lets every open through.
using WriteRefusal = int (*)(const std::string& path);
void set_write_refusal(WriteRefusal refusal);

/// Tells the system that `size` bytes from `data`, a large buffer about to be filled, are best
/// backed by huge pages: far fewer page faults for a ROM image of a hundred MiB. Only a hint;
/// systems without it ignore the call.
void advise_huge_pages(void* data, size_t size);

/// The local time of `when`, through whichever thread-safe call the system offers.
std::tm local_time(std::time_t when);

#ifdef _WIN32
/// UTF-8 text as UTF-16 for the wide-character calls; empty for text that does not convert.
std::wstring to_wide(const std::string& text);
#endif

}  // namespace vx4k
