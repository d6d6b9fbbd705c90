// Writes the workload as a ROM set of one title: make_workload_set TITLE_INDEX FOLDER|FILE.zip
#include <cstdio>
#include <cstdlib>
#include <string>

#include "synthetic_set.h"
#include "tests/workload/workload_set.h"

using namespace vx4k;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TITLE_INDEX FOLDER|FILE.zip\n", argv[0]);
    return 2;
  }
  const int title = std::atoi(argv[1]);
  if (title < 0 || title > 2) {
    std::fprintf(stderr, "title index must be 0, 1 or 2\n");
    return 2;
  }
  const std::string target = argv[2];
  auto files = synthetic::make_set_files(title, workload::region_images());
  if (target.size() > 4 && target.compare(target.size() - 4, 4, ".zip") == 0) {
    synthetic::write_zip(target, files, true);
  } else {
    synthetic::write_folder(target, files);
  }
  return 0;
}
