#pragma once

namespace vx4k {

// The program's entry: strips --interpreter, prints the banner for --help/-h, builds the title
// records and hands them to the host. Returns the process exit code. `argv` is rearranged in place.
int program_entry(int argc, char** argv);

// The argument pass on its own: removes every "--interpreter" (returning the new count), prints
// the banner once per "--help" or "-h", and reports whether the interpreter was asked for.
int strip_entry_arguments(int argc, char** argv, bool& interpreter_requested);

// O2K_INTERPRETER forces the interpreter unless it is empty or begins with '0'.
bool interpreter_from_environment(const char* value);

extern const char* const kEntryBanner;

}  // namespace vx4k
