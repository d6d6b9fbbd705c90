/*
 * Builds the machine around one scheduler and runs it a frame at a time. A set has to be loaded
 * first; power_on then creates the CPU, its on-chip devices and the timers anew, and run_frame can
 * be called repeatedly after that. Within a frame the scheduler has control and calls back into
 * the board through timers: vblank captures the picture and ends the frame, while the sound timer
 * generates the samples due up to the current emulated time. The translator is optional: when it
 * fails, its hooks are removed or never installed, and the CPU runs on without them.
 */
#include "board/board.h"

#include "base/platform.h"
#include "board/blitter_link.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace vx4k {

namespace {

constexpr uint32_t kTranslatorEntry = 0xA0000000;

// Adapts a member function to the scheduler's plain callback. The handler is a template argument,
// so the context pointer is free to carry the board.
template <void (Board::*Handler)()>
void call(void* context, int) {
  (static_cast<Board*>(context)->*Handler)();
}

}  // namespace

// Links only the parts that live as long as the board. The CPU and its on-chip devices are
// attached in build_machine, which replaces them at each power-on.
Board::Board() : bus_(scheduler_, nand_, rtc_) {
  sound_link_.chip = &sound_;
  bus_.attach_sound(&sound_link_);
  bus_.attach_blitter(&blitter_);
}

Board::~Board() = default;

void Board::release_set() {
  // The CPU and bus hooks point into the translator, so they must be gone before it is destroyed.
  remove_translator_hook();
  translator_.reset();
  translator_started_ = false;
  // The NAND reads the set's image in place: let go of it before the set is replaced.
  nand_.setup(nullptr, 0);
}

// The translator and the NAND contents are let go before the load is tried, so a failed load does
// not bring them back.
bool Board::load_set(int title_index, const std::string& path, std::string& error) {
  release_set();
  return vx4k::load_set(title_index, path, rom_set_, error);
}

void Board::take_set(RomSet&& set) {
  release_set();
  rom_set_ = std::move(set);
}

void Board::remove_translator_hook() {
  // There is no CPU before the first power-on, yet loading a set already comes through here.
  if (cpu_) cpu_->set_lookup_hook(LookupHook{});
  bus_.set_code_map(nullptr, CodeWriteHook{});
  native_hook_installed_ = false;
}

void Board::build_machine() {
  scheduler_.reset();
  timers_[kTimerSound] = scheduler_.create_timer(call<&Board::catch_up_sound>, this);
  scheduler_.timer_adjust(timers_[kTimerSound], kSoundTick, 0, kSoundTick);

  cpu_ = std::make_unique<Sh3Cpu>(bus_.handlers());
  // The callbacks look up cpu_ at each call, but the icount pointer leads straight into this CPU
  // object, so the attachment must be repeated whenever the CPU is replaced.
  scheduler_.attach_cpu(
      kCpuClock,
      ExecHooks{this, &cpu_->state().icount, [](void* c) { static_cast<Board*>(c)->cpu_->execute(); },
                [](void* c, int line, int level) { static_cast<Board*>(c)->cpu_->set_irq_line(line, level); },
                [](void* c, int32_t cycles) { static_cast<Board*>(c)->cpu_->cut_slice(cycles); }});
  timers_[kTimerSpin] = scheduler_.cpu().spin_timer;
  cpu_->set_irq_acknowledge(
      IrqAcknowledge{[](void* c, int line) { static_cast<Board*>(c)->scheduler_.acknowledge(line); }, this});
  onchip_ = std::make_unique<Sh3Onchip>(*cpu_, scheduler_, bus_.port_handlers(), kCpuClock, kClockModePins);
  onchip_->create_timers();
  for (int i = 0; i < Sh3Onchip::kHostTimers; ++i) timers_[kTimerOnchipFirst + i] = onchip_->timers()[i];
  bus_.attach_cpu(cpu_.get(), onchip_.get());
  cpu_->set_fetch_window(0, FetchWindow{0, BoardBus::kRomSize, rom_set_.program_words.data()});
  cpu_->set_fetch_window(1, FetchWindow{BoardBus::kRamBase, BoardBus::kRamSize, bus_.main_ram().data()});
  // Data loads from main RAM and program ROM have no side effects, except those of the idle
  // word's group, which run the idle-loop hook: main RAM is named as the two ranges around it.
  const uint64_t* const ram = bus_.main_ram().data();
  const uint32_t idle = bus_.idle_group();
  // The subtraction is unsigned, so an idle address below RAM wraps to a huge value and fails the
  // test just like one above it. Window 0 then spans all of RAM and window 1 is empty. With the
  // idle group at offset 0x100, the windows cover 0-0xFF and 0x108 to the end.
  const uint32_t below_idle =
      idle - BoardBus::kRamBase < BoardBus::kRamSize ? idle - BoardBus::kRamBase : BoardBus::kRamSize;
  const uint32_t above_idle = std::min(below_idle + 8, BoardBus::kRamSize);
  cpu_->set_load_window(0, LoadWindow{BoardBus::kRamBase, below_idle, ram});
  cpu_->set_load_window(
      1, LoadWindow{BoardBus::kRamBase + above_idle, BoardBus::kRamSize - above_idle, ram + above_idle / 8});
  cpu_->set_load_window(2, LoadWindow{0, BoardBus::kRomSize, rom_set_.program_words.data()});

  timers_[kTimerRtc] = scheduler_.create_timer([](void* c, int) { static_cast<Board*>(c)->rtc_.tick(); }, this);
  scheduler_.timer_adjust(timers_[kTimerRtc], kRtcPeriod, 0, kRtcPeriod);

  timers_[kTimerVblank] = scheduler_.create_timer(call<&Board::on_vblank>, this);
  timers_[kTimerSpare] = scheduler_.create_timer([](void*, int) {}, this);
  timers_[kTimerLine272] = scheduler_.create_timer(call<&Board::on_line272>, this);
  scheduler_.timer_adjust(timers_[kTimerVblank], kFramePeriod);
  scheduler_.timer_adjust(timers_[kTimerLine272], EmuTime::from_attoseconds(272 * kLinePeriod.attoseconds));

  sound_.set_rom(rom_set_.sound_rom.data(), rom_set_.sound_rom.size());
  sound_.set_catch_up([this] { catch_up_sound(); });
  // These counters mark how far sound has been generated and must restart together with the
  // scheduler's time.
  audio_seconds_ = 0;
  audio_samples_ = 0;
  audio_total_ = 0;

  blitter_.init();
  timers_[kTimerBlitterBusy] = attach_to_board(blitter_, scheduler_, [this] { return bus_.dip_byte; });
  scheduler_.add_quantum(kQuantum, EmuTime::never());
}

// The order matters: drawing that may still run on other threads is awaited before RAM is cleared,
// the machine is built before its parts are reset, and the translator comes last because it reads
// ROM and RAM and hooks into the new CPU.
void Board::power_on(const uint8_t* eeprom, size_t eeprom_size, const uint8_t* nand_changes, size_t nand_changes_size) {
  blitter_.wait_idle();
  const TitleDef& title = title_def(rom_set_.title_index);
  bus_.power_on(rom_set_.program_words.data(), title.idle_ram_offset, title.idle_pc, title.has_dip_switches != 0,
                idle_hook_on());
  frame_count_ = 0;
  frame_.assign(size_t{kFrameWidth} * kFrameHeight, 0);
  frame_audio_.clear();

  build_machine();
  rtc_.setup(eeprom, eeprom_size);
  nand_.setup(rom_set_.nand_image.data(), rom_set_.nand_image.size());
  // Changes go on top of the set's image, so the image has to be in place first.
  nand_.apply_changes(nand_changes, nand_changes_size);

  const std::tm local = local_time(std::time(nullptr));
  // std::tm counts years from 1900 and months and weekdays from 0, so the clock gets months 1-12
  // and weekdays 1-7 with Sunday as 1.
  rtc_.set_clock(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday + 1, local.tm_hour, local.tm_min,
                 local.tm_sec);

  scheduler_.reset_suspension();
  cpu_->reset();
  onchip_->reset();
  scheduler_.reset_input_lines();
  nand_.reset();
  sound_.reset();
  blitter_.reset(nullptr);
  blitter_.reset(bus_.main_ram().data());

  remove_translator_hook();
  if (translator_switched_on) start_translator();
}

// The first start for a set translates ahead from the entry address; later power-ons with the same
// set keep the modules and only verify them. On failure the hooks stay out and translator_started_
// stays false, so the next power-on tries again if the translator is still switched on.
void Board::start_translator() {
  if (!translator_started_) {
    if (!translator_) translator_ = std::make_unique<sh3_recompiler>(translator_compile);
    translator_failure.clear();
    GuestMemory memory;
    memory.rom = rom_set_.program_words.data();
    memory.rom_size = BoardBus::kRomSize;
    memory.ram = bus_.main_ram().data();
    memory.ram_base = BoardBus::kRamBase;
    memory.ram_size = BoardBus::kRamSize;
    memory.idle_address = BoardBus::kRamBase + title_def(rom_set_.title_index).idle_ram_offset;
    memory.idle_pc = title_def(rom_set_.title_index).idle_pc;
    translator_->attach(memory);
    std::string error;
    if (!translator_->pretranslate({kTranslatorEntry}, error)) {
      translator_failure = error;
      return;
    }
    translator_started_ = true;
  } else {
    // Power-on zeroed RAM behind the translator's back: drop modules built from the old contents.
    translator_->verify_all();
  }
  cpu_->set_lookup_hook(translator_->hook());
  bus_.set_code_map(translator_->code_map(),
                    CodeWriteHook{translator_.get(), [](void* t, uint32_t address, uint32_t size) {
                                    static_cast<sh3_recompiler*>(t)->note_code_write(address, size);
                                  }});
  native_hook_installed_ = true;
}

void Board::run_frame() {
  frame_audio_.clear();
  frame_done_ = false;
  while (!frame_done_) scheduler_.timeslice();

  // Code the translator lacked during the frame is handled here, between time slices. A failure
  // also clears translator_switched_on, so a later power-on does not start it again by itself.
  if (native_hook_installed_ && (translator_->has_misses() || translator_->job_pending())) {
    std::string error;
    if (!translator_->translate_misses(error)) {
      translator_failure = error;
      translator_switched_on = false;
      remove_translator_hook();
    }
  }
}

// Generates every sample due since the last call. It may be called at any moment, and a call with
// nothing due returns at once, so the timer and the chip can both use it.
void Board::catch_up_sound() {
  const EmuTime now = scheduler_.current_time();
  if (now.seconds < audio_seconds_ ||
      (now.seconds == audio_seconds_ && int64_t{audio_samples_} * kSamplePeriod >= now.attoseconds)) {
    return;
  }
  int64_t second = now.seconds;
  // Rounds up, so a sample that has begun counts as due: at 2.5 sample periods h is 3, and with
  // one sample already made, two are generated.
  int64_t h = (now.attoseconds + kSamplePeriod - 1) / kSamplePeriod;
  // Rounding up near the end of a second can give h = kSampleRate, which is sample 0 of the next
  // second.
  if (h >= kSampleRate) {
    ++second;
    h -= kSampleRate;
  }
  const int64_t count = (second * kSampleRate + h) - (int64_t{audio_seconds_} * kSampleRate + audio_samples_);
  audio_seconds_ = static_cast<int32_t>(second);
  audio_samples_ = static_cast<uint32_t>(h);
  audio_total_ += static_cast<uint64_t>(count);
  for (auto& scratch : sound_scratch_) scratch.resize(static_cast<size_t>(count));
  const auto started = sound_host_time ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  sound_.generate(static_cast<int>(count), sound_scratch_[0].data(), sound_scratch_[1].data());
  if (sound_host_time) *sound_host_time += std::chrono::steady_clock::now() - started;
  // The board's speaker is wired to the chip's second output; the first goes nowhere.
  frame_audio_.insert(frame_audio_.end(), sound_scratch_[1].begin(), sound_scratch_[1].end());
}

void Board::on_vblank() {
  const EmuTime now = scheduler_.current_time();
  frame_start_ = now;
  vblank_time_ = now;
  ++frame_count_;
  // With video disabled the last captured picture stays in frame_.
  if (video_enabled_) capture_frame(blitter_, frame_.data());
  constexpr uint32_t kNoInterrupt = kSuspendHalt | kSuspendReset | kSuspendDisabled | kSuspendClockStopped;
  // The interrupt is raised only if the CPU is in none of these states; otherwise this vblank's
  // interrupt is dropped, not kept for later.
  if ((scheduler_.cpu().suspend & kNoInterrupt) == 0) scheduler_.set_input_line(2, kLineHold);
  // The timer fired at the frame start just set, so the next vblank is one period away.
  scheduler_.timer_adjust(timers_[kTimerVblank], kFramePeriod);
  // Ends the loop in run_frame once the current time slice returns.
  frame_done_ = true;
}

void Board::on_line272() {
  const EmuTime elapsed = scheduler_.current_time() - frame_start_;
  EmuTime target = EmuTime::from_attoseconds(272 * kLinePeriod.attoseconds);
  if (elapsed + EmuTime::from_attoseconds(kPixelPeriod.attoseconds / 2) >= target) target += kFramePeriod;
  while (elapsed >= target) target += kFramePeriod;
  scheduler_.timer_adjust(timers_[kTimerLine272], target - elapsed);
}

}  // namespace vx4k
