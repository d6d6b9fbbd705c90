#include <SDL.h>

#include "entry/program_entry.h"

// SDL's main shim hands the command line over as UTF-8 on every system.
int main(int argc, char* argv[]) { return vx4k::program_entry(argc, argv); }
