#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace vx4k {

// Input movies (".femv"): "FEMOVIE1", the size L of the embedded state container, the container,
// then one 32-bit input word per frame. No count and no trailer, so a file cut short while it was
// being written still plays up to its last whole word.

constexpr char kMovieMagic[8] = {'F', 'E', 'M', 'O', 'V', 'I', 'E', '1'};
constexpr size_t kMovieHeaderSize = 12;

// "movie-<id>-YYYYMMDD-HHMMSS.femv" from the local start time.
std::string movie_file_name(const char* id, const std::tm& local_start);

// The latest of this title's movies among `names` (the greatest name byte-wise), or "" for none.
std::string latest_movie_name(const std::vector<std::string>& names, const char* id);

// The 12-byte header of a recording.
std::vector<uint8_t> movie_header(uint32_t container_size);

enum class MovieCheck { kOk, kNotValid, kTruncated };

// Checks a whole movie file; on kOk, `container_size` is L and the words start at 12 + L.
MovieCheck check_movie(const uint8_t* data, size_t size, uint32_t& container_size);

// Plays the input words of a loaded movie, frame by frame.
class MoviePlayback {
 public:
  void start(std::vector<uint8_t> file, size_t first_word) {
    file_ = std::move(file);
    position_ = first_word;
  }
  // The next frame's word, or false when fewer than 4 bytes remain (that frame runs with 0).
  bool next_input_word(uint32_t& word);
  void stop() { file_ = {}; }
  bool playing() const { return !file_.empty(); }

 private:
  std::vector<uint8_t> file_;
  size_t position_ = 0;
};

}  // namespace vx4k
