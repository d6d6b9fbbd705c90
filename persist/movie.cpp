/*
 * Names, builds, checks and replays input movies held in memory; reading and writing the files is
 * left to the callers. check_movie measures the container, and playback starts at the first word
 * behind it. Numbers are put together by shifts, low byte first, so the host's byte order does not
 * matter.
 */
#include "persist/movie.h"

#include <cstring>

namespace vx4k {

std::string movie_file_name(const char* id, const std::tm& local_start) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S.femv", &local_start);
  return std::string("movie-") + id + "-" + stamp;
}

// The stamp runs from year to second in fixed width, so for one id the greatest name is also the
// newest.
std::string latest_movie_name(const std::vector<std::string>& names, const char* id) {
  std::string prefix = std::string("movie-") + id + "-";
  std::string latest;
  for (const std::string& name : names) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.compare(dot + 1, std::string::npos, "femv") != 0) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name > latest) latest = name;
  }
  return latest;
}

std::vector<uint8_t> movie_header(uint32_t container_size) {
  std::vector<uint8_t> header(kMovieMagic, kMovieMagic + 8);
  for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(container_size >> (8 * i)));
  return header;
}

MovieCheck check_movie(const uint8_t* data, size_t size, uint32_t& container_size) {
  if (size < kMovieHeaderSize || std::memcmp(data, kMovieMagic, 8) != 0) return MovieCheck::kNotValid;
  container_size = data[8] | data[9] << 8 | data[10] << 16 | static_cast<uint32_t>(data[11]) << 24;
  // The sum is made in 64 bits, so a container size near 2^32 cannot wrap round and pass.
  if (size < kMovieHeaderSize + static_cast<uint64_t>(container_size)) return MovieCheck::kTruncated;
  return MovieCheck::kOk;
}

bool MoviePlayback::next_input_word(uint32_t& word) {
  if (file_.size() < position_ + 4) {
    // Stopping empties the file, which turns playing() false.
    stop();
    return false;
  }
  const uint8_t* p = file_.data() + position_;
  word = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  position_ += 4;
  return true;
}

}  // namespace vx4k
