#pragma once
#include <cstdint>

namespace vx4k {

// The timing rules of the main loop, apart from any clock so that they can be driven directly.

constexpr int kMaxFramesPerTurn = 4;

// Source of time for the loop: the performance counter in the program, a scripted one in tests.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t now() = 0;
  virtual uint64_t frequency() = 0;
  virtual void sleep_ms(uint32_t ms) = 0;
};

Clock& system_clock();

// Milliseconds between two clock readings.
double ms_between(uint64_t from, uint64_t to, uint64_t frequency);

// Display sync paces one frame per vsync, which only matches the game on a display near 60 Hz.
bool display_sync_active(int pacing_setting, bool vsync, int refresh_hz);

// Exact game rate: the accumulator gains the elapsed time (capped at four periods) and pays one
// period per frame, at most four frames a turn. `run_frame` runs one frame and returns whether the
// game still runs. Returns the number of frames run.
template <typename RunFrame>
int run_paced_frames(double& accumulator, double elapsed_ms, double period_ms, bool running, RunFrame run_frame) {
  accumulator = accumulator + elapsed_ms < kMaxFramesPerTurn * period_ms ? accumulator + elapsed_ms
                                                                         : kMaxFramesPerTurn * period_ms;
  // Paying whole periods out of a capped sum leaves rounding dust; a period short by less than a
  // nanosecond still counts, so a stall really gives four frames.
  const double due = period_ms - 1e-6;
  int frames = 0;
  while (accumulator >= due && running && frames < kMaxFramesPerTurn) {
    running = run_frame();
    accumulator -= period_ms;
    ++frames;
  }
  return frames;
}

// Milliseconds to sleep at the end of a turn (0: none). `idle`: the menu is open or no game runs.
int turn_sleep_ms(bool vsync, bool idle, double period_ms, double accumulator);

// Menu navigation from a held stick: a new direction fires at once, a held one repeats.
struct StickRepeat {
  int previous = 0;  // 0 none, else a direction code
  double deadline_ms = 0;
  bool update(int direction, double now_ms);
};

// Direction a stick position asks for: 1 up, 2 down, 3 left, 4 right, 0 none.
int stick_direction(int x, int y);

// The game's frames per second, measured over the time it really ran. A turn in which the game did
// not step (menu or dialog open, paused, rewinding) restarts the measurement, so that a stop never
// shows up as one slow second (a figure like 4.9 after closing a dialog); the last figure stands
// meanwhile. The first figure comes after a quarter second of running, later ones every second.
class GameRate {
 public:
  // One loop turn: whether the game stepped, the milliseconds since the previous turn and the
  // frames it ran.
  void add_turn(bool stepped, double turn_ms, int frames);
  bool measured() const { return measured_; }
  double fps() const { return fps_; }

 private:
  double window_ms_ = 0;
  int frames_ = 0;
  double fps_ = 0;
  bool measured_ = false;
};

// Averages for the FE_PROFILE line, taken every 120 loop turns.
struct LoopProfile {
  int turns = 0;
  double loop_ms = 0;
  double present_ms = 0;
  // Adds a turn; true when 120 turns are complete (the averages are then in the out-parameters
  // and the sums start again).
  bool add_turn(double turn_ms, double present_time_ms, double& average_loop, double& average_present);
};

}  // namespace vx4k
