/*
 * Records a running game's input words to a file and plays the latest such file back. Both begin
 * by stopping whatever movie was active, and both start from a state container, so the words apply
 * to a known state. After that, record_input_word appends one word per call, or next_input_word
 * hands out one per call until the file runs out. The open file, the playback and the status text
 * are shared through PersistState.
 */
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "frontend/input.h"
#include "frontend/log.h"
#include "frontend/messages.h"
#include "frontend/platform/files.h"
#include "frontend/platform/system.h"
#include "persist/persistence.h"

namespace vx4k {

namespace {

void close_recording(HostState& h, PersistState& p) {
  if (!p.recording) return;
  std::fclose(p.recording);
  p.recording = nullptr;
  show_toast(h, "Recording saved");
}

void announce_playback_end(HostState& h) {
  show_toast(h, "Playback finished");
  log_line("movie playback finished");
}

// The test for playing keeps a stop without a movie silent.
void end_playback(HostState& h, PersistState& p) {
  if (!p.playback.playing()) return;
  p.playback.stop();
  announce_playback_end(h);
}

}  // namespace

void stop_movie(HostState& h) {
  PersistState& p = persist_state(h);
  close_recording(h, p);
  end_playback(h, p);
  p.movie_status.clear();
}

void start_recording(HostState& h) {
  // There is a single recording pointer, so an open file has to be closed before a new one takes
  // its place.
  stop_movie(h);
  std::vector<uint8_t> container;
  if (!container_of_running_game(h, container)) {
    show_toast(h, "Cannot start recording");
    return;
  }
  std::string name = movie_file_name(adapter_id(h), local_time(std::time(nullptr)));
  std::string path = join_path(h.paths.movies, name).value_or("");
  make_folders(h.paths.movies);
  // An empty path means the name could not be joined to the folder, and it ends in the same
  // message as a failed open.
  std::FILE* file = path.empty() ? nullptr : open_file(path, "wb");
  if (!file) {
    show_toast(h, "Cannot write %s", path.c_str());
    return;
  }
  std::vector<uint8_t> header = movie_header(static_cast<uint32_t>(container.size()));
  std::fwrite(header.data(), 1, header.size(), file);
  std::fwrite(container.data(), 1, container.size(), file);
  std::fflush(file);
  PersistState& p = persist_state(h);
  p.recording = file;
  p.movie_status = "REC " + name;
  show_toast(h, "Recording inputs to %s", name.c_str());
}

void record_input_word(HostState& h, uint32_t word) {
  PersistState& p = persist_state(h);
  if (!p.recording) return;
  // Low byte first, the order in which MoviePlayback reads: 0x00000102 is written as 02 01 00 00.
  uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                      static_cast<uint8_t>(word >> 24)};
  std::fwrite(bytes, 1, sizeof bytes, p.recording);
  // Flushed every frame so that a recording cut by a crash still plays up to its last frame.
  std::fflush(p.recording);
}

void play_latest_movie(HostState& h) {
  stop_movie(h);
  std::vector<std::string> names;
  if (auto listing = list_folder(h.paths.movies)) {
    for (const FolderEntry& entry : *listing) {
      if (!entry.is_folder) names.push_back(entry.name);
    }
  }
  std::string name = latest_movie_name(names, adapter_id(h));
  if (name.empty()) {
    show_toast(h, "No recorded movies yet");
    return;
  }
  auto file = read_whole_file(join_path(h.paths.movies, name).value_or(""));
  uint32_t container_size = 0;
  // A file that could not be read is treated like one with a wrong header.
  MovieCheck check = file ? check_movie(reinterpret_cast<const uint8_t*>(file->data()), file->size(), container_size)
                          : MovieCheck::kNotValid;
  if (check == MovieCheck::kNotValid) {
    show_toast(h, "Movie file is not valid");
    return;
  }
  if (check == MovieCheck::kTruncated) {
    show_toast(h, "Movie file is truncated");
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(file->data()) + kMovieHeaderSize;
  char error[kLoadErrorCapacity] = "";
  ContainerPayload payload;
  // The container is read first because the payload's offset and length come from it; the chain
  // stops at the first failure, before playback starts or the input is changed.
  bool loaded = read_state_container(bytes, container_size, h.adapter, h.app, nullptr, payload, error, sizeof error) &&
                h.adapter.load_state &&
                h.adapter.load_state(bytes + payload.offset, payload.length, error, sizeof error);
  if (!loaded) {
    show_error(h, "Cannot play movie", "%s", error);
    return;
  }
  // The load replaces the state that the adapter's difference snapshots build on, so the history
  // starts again from here.
  if (h.adapter.capture_rewind) reset_history(h);
  PersistState& p = persist_state(h);
  // The words follow header and container: with a container of 1000 bytes the first one is at
  // 1012.
  p.playback.start(std::vector<uint8_t>(file->begin(), file->end()), kMovieHeaderSize + container_size);
  h.loop.game_running = true;
  clear_input_state(h);
  h.input.blocked_until_released = true;
  h.audio.clear();
  p.movie_status = "PLAY " + name;
}

// False means only that no movie is playing. On the call after the last word the playback has just
// emptied itself, so the end is announced, the word is 0 and the result is still true; the call
// after that returns false.
bool next_input_word(HostState& h, uint32_t& word) {
  PersistState& p = persist_state(h);
  if (!p.playback.playing()) return false;
  if (p.playback.next_input_word(word)) return true;
  close_recording(h, p);
  announce_playback_end(h);
  p.movie_status.clear();
  word = 0;
  return true;
}

}  // namespace vx4k
