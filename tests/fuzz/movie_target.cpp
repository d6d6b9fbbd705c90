// The movie reader on arbitrary files, through "Play Latest Movie": a file that does not play
// leaves the running game as it was, and one that plays hands out its words in order and then stops.
#include "fuzz_check.h"
#include "persist/persistence.h"
#include "test_machine_host.h"

using namespace vx4k;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostState& h = fuzz::test_machine_host();
  fuzz::write_bytes(std::filesystem::path(h.paths.movies) / "movie-fuzz-20240101-000000.femv", data, size);

  const fuzz::MachineSnapshot before = fuzz::snapshot(test_machine());
  play_latest_movie(h);
  PersistState& p = persist_state(h);
  if (!p.playback.playing()) {
    FUZZ_CHECK(fuzz::snapshot(test_machine()) == before);
    return 0;
  }
  uint32_t container_size = 0;
  FUZZ_CHECK(check_movie(data, size, container_size) == MovieCheck::kOk);
  const size_t words = (size - kMovieHeaderSize - container_size) / 4;
  const uint8_t* stored = data + kMovieHeaderSize + container_size;
  uint32_t word = 0;
  for (size_t i = 0; i < words; ++i, stored += 4) {
    FUZZ_CHECK(next_input_word(h, word));
    FUZZ_CHECK(word == (stored[0] | stored[1] << 8 | stored[2] << 16 | uint32_t{stored[3]} << 24));
  }
  // The frame after the last word still belongs to the movie, with no input; then it is over.
  FUZZ_CHECK(next_input_word(h, word) && word == 0);
  FUZZ_CHECK(!p.playback.playing());
  FUZZ_CHECK(!next_input_word(h, word));
  return 0;
}
