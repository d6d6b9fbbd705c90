#pragma once
// The EP1C12 FPGA of the VX4000-B board, used as a sprite blitter with its own 8192 x 4096 video
// RAM. The game builds a command list in main RAM and kicks it; the device copies the list's
// words at once, works out how long the real chip would stay busy, and draws the list on its
// worker thread while the emulated CPU runs on.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "blitter/band_pool.h"
#include "blitter/blit_worker.h"
#include "blitter/list_plan.h"
#include "blitter/video_ram.h"
#include "base/device_ports.h"

namespace vx4k {

class StateReader;

/// What the device needs from the board.
struct BlitterBoardLink {
  /// Arms the board's one-shot busy timer to fire after `ns` nanoseconds of emulated time,
  /// replacing an earlier arming; the board calls `busy_timer_expired` when it fires.
  std::function<void(uint64_t ns)> arm_busy_timer;
  /// The DIP-switch value that register 0x50 returns.
  std::function<uint8_t()> read_dip;
};

/// A picture to copy the displayed window into; `stride` is in pixels.
struct Picture {
  uint32_t* pixels;
  int width, height, stride;
};

/// Video RAM as 32 x 32-pixel tiles, for incremental snapshots.
inline constexpr int kTileColumns = kVramWidth / 32, kTileRows = kVramHeight / 32;
inline constexpr size_t kTileCount = size_t{kTileColumns} * kTileRows;

/// Bits of the FPGA configuration stream and the bytes that hold them.
inline constexpr uint32_t kConfigBits = 2'323'240;
inline constexpr size_t kConfigBytes = kConfigBits / 8;

/// The device's registers, timing, dirty map and configuration receiver: everything but the two
/// large memories, in one record so that initialisation cannot leave an old value behind.
struct Ep1c12Fields {
  std::vector<uint8_t> dirty_tiles = std::vector<uint8_t>(kTileCount);
  /// Tiles that may hold a non-zero pixel; every other tile is known to be all zero, so a full
  /// save finds the stored tiles without reading 128 MiB.
  std::vector<uint8_t> written_tiles = std::vector<uint8_t>(kTileCount);

  uint32_t list_addr = 0;
  uint32_t display_x = 0, display_y = 0;
  uint32_t clip_x = 0, clip_y = 0;
  uint32_t latched_list_addr = 0;
  uint32_t latched_clip_x = 0, latched_clip_y = 0;
  ClipRect clip = kFullClip;
  uint32_t busy = 0;
  uint64_t busy_duration = 0;
  uint16_t burst_bytes = 0;
  bool outstanding = false;

  std::vector<uint8_t> config_bits = std::vector<uint8_t>(kConfigBytes);
  uint32_t config_bit_count = 0;
  uint8_t config_last = 0;
  int32_t config_revision = -1;
};

class ep1c12_device final : public BlitterPort, private Ep1c12Fields {
 public:
  static constexpr uint32_t kRamSize = 0x800000, kRamMask = kRamSize - 1;

  /// A device as `init` leaves it.
  ep1c12_device();
  ~ep1c12_device();
  ep1c12_device(const ep1c12_device&) = delete;
  ep1c12_device& operator=(const ep1c12_device&) = delete;

  /// Power-on: stops the worker, gives the device zeroed video RAM and list copy, puts every
  /// register, the dirty map, the clip and the configuration receiver back to their first
  /// values, then starts a new worker. Nothing of an earlier game survives it.
  void init();
  /// Wires the device to the board's busy timer and DIP switches.
  void connect(BlitterBoardLink board_link) { link = std::move(board_link); }
  /// Board reset; `main_ram` is the board's RAM image, 8 MiB of big-endian 64-bit groups.
  void reset(const uint64_t* main_ram);

  uint32_t reg_read(uint32_t offset);
  void reg_write(uint32_t offset, uint32_t data, uint32_t mask);
  void config_write(uint8_t value) override;

  // The board's register window: a register is read whole, whatever lanes the access covers.
  uint32_t read(uint32_t offset, uint32_t) override { return reg_read(offset); }
  void write(uint32_t offset, uint32_t data, uint32_t mask) override { reg_write(offset, data, mask); }
  uint8_t config_read() const { return 0xFF; }
  void busy_timer_expired() { busy = 0; }

  /// Blocks until the last kicked list has been drawn.
  void wait_idle();
  /// Copies the displayed window, which wraps around the edges of video RAM, into the part
  /// `rect` (inclusive, picture coordinates, cut to the picture) of `picture`.
  void copy_frame(const Picture& picture, ClipRect rect);

  /// The device's part of the board state, after waiting for the worker: registers, timing and
  /// configuration stream, then video RAM only `with_video` (a full save), whose tiles the writer
  /// compresses when its blob is taken (StateWriter::deflate_later). Reading flags video data that
  /// does not unpack into the tiles its bitmap names, and then leaves video RAM as it was.
  /// Instantiated for StateWriter and StateReader.
  template <class Io>
  void serialize(Io& io, bool with_video);

  /// Reading the video section in two steps, for a load that must leave video RAM untouched
  /// unless its whole blob proves good: start_video_load reads the section (what follows the
  /// fields serialize reads without video) and unpacks it on a thread of its own while the caller
  /// reads on. finish_video_load waits for that thread and, with `apply`, puts the tiles into
  /// video RAM when they unpacked whole; it returns whether they did. Every start needs its
  /// finish.
  void start_video_load(StateReader& io);
  bool finish_video_load(bool apply);

  /// Copies every tile marked in the dirty map back from `baseline` (a whole video RAM) and
  /// clears its mark: how a rewind brings the picture back to its last snapshot.
  void revert_dirty_tiles(const uint32_t* baseline);

  // Read by the board's snapshots and by tests. Only valid after wait_idle(). Pixels written
  // through this pointer are not seen by full saves; only tests do so, to set up pictures.
  uint32_t* video_ram() { return vram.get(); }
  uint8_t* dirty_tile_map() { return dirty_tiles.data(); }

  bool is_busy() const { return busy != 0; }
  uint64_t last_busy_duration() const { return busy_duration; }
  uint16_t burst_byte_count() const { return burst_bytes; }
  int32_t fpga_config_revision() const { return config_revision; }
  const ClipRect& current_clip() const { return clip; }
  bool runs_threaded() const { return worker->threaded(); }
  /// Threads that draw one list: chosen from the host's cores at init, or set here (after
  /// waiting for the worker). The pictures, the busy time and the state do not depend on it.
  int draw_threads() const { return pool->threads(); }
  void set_draw_threads(int threads);

 private:
  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
  };
  template <class T>
  using ZeroedArray = std::unique_ptr<T[], FreeDeleter>;

  void kick();
  uint64_t estimate_list();
  void execute_list();
  /// Carries out `commands` commands from `addr` under `start_clip`, writing only the rows of
  /// `band`, and returns the clip in force after them.
  ClipRect run_commands(uint32_t addr, uint32_t commands, ClipRect start_clip, RowBand band) const;
  void mark_dirty();
  void mark(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  uint16_t fetch(uint32_t addr);
  uint16_t list_word(uint32_t addr) const { return list_ram[word_index(addr)]; }
  static size_t word_index(uint32_t addr) { return ((addr & kRamMask) >> 1) ^ 3; }
  ClipRect latched_window_clip() const { return window_clip(latched_clip_x, latched_clip_y); }

  struct PackedVideo {
    std::vector<uint8_t> bitmap;  // one bit per stored tile
    uint64_t raw_size = 0;
    std::vector<uint8_t> data;  // the stored tiles as they are
  };
  /// The stored tiles as they are. Also forgets the written marks of tiles it finds all zero.
  PackedVideo pack_video();

  /// A video section being read: what start_video_load took from the blob and what its thread
  /// unpacks from it.
  struct VideoLoad {
    std::vector<uint8_t> bitmap = std::vector<uint8_t>(kTileCount / 8);
    uint64_t raw_size = 0;
    std::vector<uint8_t> packed;
    std::vector<uint8_t> raw;  // kept between loads, so its pages are not faulted in afresh
    bool whole = false;        // written by the thread, read after joining it
    std::jthread unpacking;    // last: joined before the buffers it fills go
  };
  /// The thread's work: unpacks the section and checks that it holds every tile its bitmap names.
  bool unpack_video_load();
  void apply_video_load();

  BlitterBoardLink link;
  const uint64_t* main_ram = nullptr;

  ZeroedArray<uint32_t> vram;
  ZeroedArray<uint16_t> list_ram;  // same layout as the RAM image
  ColourTables tables = ColourTables::build();
  VideoLoad video_load;

  std::unique_ptr<band_pool> pool;      // helpers of the worker, stopped after it
  std::unique_ptr<blit_worker> worker;  // last: stopped before the memory it draws into goes
};

/// The board's frame: the 320 x 240 window at the display origin, opaque flags cleared.
void capture_frame(ep1c12_device& device, uint32_t* frame);

}  // namespace vx4k
