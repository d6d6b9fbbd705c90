// Time and peak memory of loading a full synthetic ROM set. Peak memory is per process, so each
// measurement runs in a process of its own:
//   load_set_bench prepare        builds the folder, stored-zip and deflated-zip sets
//   load_set_bench folder|zip|deflated
//   load_set_bench check-folder|check-zip|check-deflated   the quick check alone (directory and
//                                                          sizes; folder files read for their CRC)
// A picked set used to be checked quickly and then loaded; now it is loaded once, and the load
// is the complete check. The quick check's time is what the pick no longer spends.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "board/romset.h"
#include "synthetic_set.h"

using namespace vx4k;

namespace fs = std::filesystem;

namespace {

constexpr int kTitle = 0;

fs::path deflated_zip() { return synthetic::fixture_folder(kTitle).parent_path() / "orvale2-deflated.zip"; }

double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s prepare|[check-]folder|[check-]zip|[check-]deflated\n", argv[0]);
    return 2;
  }
  const char* mode = argv[1];
  if (std::strcmp(mode, "prepare") == 0) {
    synthetic::fixture_folder(kTitle);
    synthetic::fixture_zip(kTitle);
    if (!fs::exists(deflated_zip())) {
      synthetic::RegionImages images;
      images.nand.resize(kNandRegionSize);
      // Data that compresses like a real dump (roughly 2:1), not like a block of 0xFF.
      uint32_t x = 12345;
      for (auto& b : images.nand) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>((x >> 16) & 0x0F);
      }
      synthetic::write_zip(deflated_zip(), synthetic::make_set_files(kTitle, images), true);
    }
    return 0;
  }
  const bool check_only = std::strncmp(mode, "check-", 6) == 0;
  const char* source = check_only ? mode + 6 : mode;
  fs::path path = std::strcmp(source, "folder") == 0 ? synthetic::fixture_folder(kTitle)
                  : std::strcmp(source, "zip") == 0  ? synthetic::fixture_zip(kTitle)
                                                     : deflated_zip();
  if (check_only) {
    auto start = std::chrono::steady_clock::now();
    std::string message;
    const bool ok = check_set(kTitle, path.string(), message);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
      std::fprintf(stderr, "check failed: %s\n", message.c_str());
      return 1;
    }
    std::printf("%-15s check %.3f s\n", mode, seconds);
    return 0;
  }
  double before = peak_mib();
  auto start = std::chrono::steady_clock::now();
  RomSet set;
  std::string message;
  bool ok = load_set(kTitle, path.string(), set, message);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "load failed: %s\n", message.c_str());
    return 1;
  }
  double set_mib = (2.0 + 132.0 + 4.0 + 4.0);
  std::printf("%-9s load %.3f s  peak %.1f MiB (%.2f x the %.0f MiB set; %.1f MiB before loading)\n", mode, seconds,
              peak_mib(), peak_mib() / set_mib, set_mib, before);
  return 0;
}
