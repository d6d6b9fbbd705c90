// Writes the workload as a ROM set of one title: make_workload_set TITLE_INDEX FOLDER|FILE.zip
#include "synthetic_set.h"
#include "tests/workload/workload_set.h"

int main(int argc, char** argv) {
  return vx4k::synthetic::write_set_main(argc, argv, [](int) { return vx4k::workload::region_images(); });
}
