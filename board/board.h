// The VX4000-B machine of the running title: its ROM set, RAM, scheduler, processor with its
// on-chip peripherals, the optional translator, blitter, sound chip, NAND flash and RTC9701, the
// frame loop on emulated time, power-on, and the machine's saved state and rewind snapshots.
#pragma once
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/state_io.h"
#include "blitter/ep1c12.h"
#include "board/board_bus.h"
#include "board/clocks.h"
#include "board/devices/nand_flash.h"
#include "board/devices/rtc9701.h"
#include "board/romset.h"
#include "base/scheduler.h"
#include "cpu/sh3_onchip.h"
#include "cpu/sh3.h"
#include "recomp/sh3_recompiler.h"
#include "sound/ymz770.h"

namespace vx4k {

class Board {
 public:
  static constexpr EmuTime kFramePeriod = EmuTime{0, 16'660'002'665'600'426};
  static constexpr EmuTime kLinePeriod = EmuTime{0, 32'539'067'706'250};
  static constexpr EmuTime kPixelPeriod = EmuTime{0, 63'552'866'613};
  static constexpr int64_t kSamplePeriod = 62'500'000'000'000;
  static constexpr EmuTime kSoundTick = EmuTime{0, 20'000'000'000'000'000};
  static constexpr EmuTime kQuantum = EmuTime{0, 16'666'666'666'666'666};
  static constexpr EmuTime kRtcPeriod = EmuTime{1, 0};

  // The board's timers in creation order: the order the saved state names them by.
  enum TimerIndex {
    kTimerSound = 0,
    kTimerSpin = 1,
    kTimerOnchipFirst = 2,
    kTimerRtc = 11,
    kTimerVblank = 12,
    kTimerSpare = 13,
    kTimerLine272 = 14,
    kTimerBlitterBusy = 15,
    kTimerCount = 16,
  };

  Board();
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Discards a translator from an earlier set, then loads and checks the set.
  bool load_set(int title_index, const std::string& path, std::string& error);
  // As load_set, with a set that was read and checked completely before.
  void take_set(RomSet&& set);
  // Rebuilds and resets the whole machine, with the saved EEPROM (512 bytes, else erased) and
  // NAND change list (either may be empty), then starts the translator when it is switched on.
  void power_on(const uint8_t* eeprom, size_t eeprom_size, const uint8_t* nand_changes, size_t nand_changes_size);
  // Runs until the next vblank, then gives the translator its per-frame turn.
  void run_frame();

  // Switched on unless the interpreter is forced; a failure switches it off for good.
  bool translator_switched_on = true;
  // Why the translator could not start or stopped; empty while all is well.
  std::string translator_failure;
  // What compiles the translator's modules, taken when the translator is made at the first
  // power-on; tests put a failing one in to see the board carry on without it.
  CompileFunction translator_compile = compile_module;

  // A benchmark points this at its counter to learn the host time the sound chip takes; while it
  // is null, the default, nothing is measured.
  std::chrono::steady_clock::duration* sound_host_time = nullptr;

  const RomSet& rom_set() const { return rom_set_; }
  // The idle-loop hook's address belongs to the known program; another dump of it may differ there.
  bool idle_hook_on() const {
    return std::none_of(rom_set_.unverified.begin(), rom_set_.unverified.end(),
                        [](const UnverifiedFile& file) { return file.is_program; });
  }
  const std::vector<uint32_t>& frame() const { return frame_; }
  const std::vector<float>& frame_audio() const { return frame_audio_; }
  uint64_t frame_count() const { return frame_count_; }
  BoardBus& bus() { return bus_; }
  Sh3Cpu& cpu() { return *cpu_; }
  Scheduler& scheduler() { return scheduler_; }
  ep1c12_device& blitter() { return blitter_; }
  const sh3_recompiler* translator() const { return translator_.get(); }
  bool native_hook_installed() const { return native_hook_installed_; }

  std::array<uint8_t, Rtc9701::kEepromBytes> eeprom() const { return rtc_.eeprom_bytes(); }
  std::vector<uint8_t> nand_changes() const { return nand_.export_changes(); }

  // board_state.cpp
  enum class BlobMode { kFull, kRewind };
  std::vector<uint8_t> save_blob(BlobMode mode);
  // A full state in the time of a copy: the writer holds main RAM and the stored video tiles as
  // they are and compresses them in its take(), which may run on any thread and gives exactly
  // what save_blob(kFull) gives.
  StateWriter capture_state();
  bool check_header(const uint8_t* data, size_t size) const;
  // Restores a full blob; on any failure the machine is put back as it was.
  bool load_state(const uint8_t* data, size_t size);
  // A compressed snapshot: the machine without its large memories plus the previous contents of
  // the RAM pages and video tiles changed since the last snapshot. Empty on failure.
  std::vector<uint8_t> capture_rewind();
  // capture_rewind in two steps: the snapshot's body is taken here, and pack_rewind, which needs
  // nothing of the board and may run on any thread, compresses it into the snapshot.
  std::vector<uint8_t> capture_rewind_body();
  static std::vector<uint8_t> pack_rewind(const std::vector<uint8_t>& body);
  bool restore_rewind(const uint8_t* data, size_t size, bool apply);
  void reset_rewind() { baseline_valid_ = false; }

 private:
  // Discards the translator of an earlier set and lets go of its images.
  void release_set();
  void build_machine();
  void start_translator();
  void remove_translator_hook();
  void catch_up_sound();
  void on_vblank();
  void on_line272();

  // The blob in both directions (StateWriter or StateReader). Reading expects a header that
  // check_header accepted and returns false when the blob does not fit this machine.
  template <class Io>
  bool serialize_blob(Io& io, BlobMode mode);
  void take_baseline();
  void recapture_frame();

  // The sound chip's byte ports as the bus reaches them.
  struct SoundLink final : SoundPort {
    Ymz770* chip = nullptr;
    void write(uint32_t port, uint8_t value) override { chip->write(port, value); }
  };

  RomSet rom_set_;
  Scheduler scheduler_;
  NandFlash nand_;
  Rtc9701 rtc_;
  BoardBus bus_;
  Ymz770 sound_;
  SoundLink sound_link_;
  ep1c12_device blitter_;
  std::unique_ptr<Sh3Cpu> cpu_;
  std::unique_ptr<Sh3Onchip> onchip_;
  std::unique_ptr<sh3_recompiler> translator_;
  bool translator_started_ = false;
  bool native_hook_installed_ = false;

  std::array<Timer*, kTimerCount> timers_{};
  std::vector<uint32_t> frame_;
  EmuTime frame_start_;
  EmuTime vblank_time_;
  uint64_t frame_count_ = 0;
  bool frame_done_ = false;
  bool video_enabled_ = true;

  int32_t audio_seconds_ = 0;
  uint32_t audio_samples_ = 0;
  uint64_t audio_total_ = 0;
  std::vector<float> frame_audio_;
  std::vector<float> sound_scratch_[2];

  StateWriter rewind_writer_;
  StateWriter backup_writer_;
  std::vector<uint64_t> ram_backup_;  // main RAM as it was before the running load
  std::vector<uint64_t> ram_baseline_;
  std::vector<uint32_t> vram_baseline_;
  bool baseline_valid_ = false;
};

}  // namespace vx4k
