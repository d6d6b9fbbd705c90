// Writes the test cartridge as a ROM set: make_cartridge_set TITLE_INDEX FOLDER|FILE.zip
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"

int main(int argc, char** argv) { return vx4k::synthetic::write_set_main(argc, argv, vx4k::cartridge::region_images); }
