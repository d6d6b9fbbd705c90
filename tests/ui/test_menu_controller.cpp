/*
 * Presses buttons and moves the stick of a virtual pad, then checks which menu page, row and game
 * state the loop ends up with. The fixture attaches the pad once the host exists, opens the main
 * page and runs one turn, so the loop has taken up the controller before a test starts. After that
 * a test changes the pad's state and calls turn(), since the change has no effect until the loop
 * runs again.
 */
#include <gtest/gtest.h>

#include "frontend/loop.h"
#include "menu_fixture.h"

// The whole loop driven by a controller alone: SDL's virtual game controller sends real button and
// stick events through the host's event handling into the menu pages.

namespace vx4k {
namespace {

class ControllerMenu : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    pad_ = SDL_JoystickOpen(index);
    ASSERT_NE(pad_, nullptr);
    open_menu(*h_, kPageMain);
    turn();
    ASSERT_EQ(h_->controllers.size(), 1u) << "the added controller is opened by the loop";
  }
  void TearDown() override {
    SDL_JoystickClose(pad_);
    SDL_JoystickDetachVirtual(0);
    MenuFixture::TearDown();
  }
  // Time is moved by hand before the loop runs, so hold and repeat delays can be counted in turns
  // instead of real time.
  void turn() {
    clock_.advance_ms(20);
    loop_turn(*h_);
  }
  void hold(SDL_GameControllerButton button, bool down) { SDL_JoystickSetVirtualButton(pad_, button, down ? 1 : 0); }
  // The release gets a turn of its own. Without it, two taps of the same button in a row would
  // reach the loop as one long hold.
  void tap(SDL_GameControllerButton button) {
    hold(button, true);
    turn();
    hold(button, false);
    turn();
  }

  SDL_Joystick* pad_ = nullptr;
};

TEST_F(ControllerMenu, StartsPausesResumesAndExits) {
  HostState& h = *h_;
  tap(SDL_CONTROLLER_BUTTON_A);
  EXPECT_TRUE(h.loop.game_running);
  EXPECT_FALSE(h.loop.menu_open);

  // Back + Start is the default menu combination.
  hold(SDL_CONTROLLER_BUTTON_BACK, true);
  // Both buttons are down before the turn, so the loop meets them as a pair and not as two single
  // presses.
  hold(SDL_CONTROLLER_BUTTON_START, true);
  turn();
  hold(SDL_CONTROLLER_BUTTON_BACK, false);
  hold(SDL_CONTROLLER_BUTTON_START, false);
  turn();
  ASSERT_TRUE(h.loop.menu_open);
  EXPECT_EQ(top(), kPagePause);

  tap(SDL_CONTROLLER_BUTTON_B);
  EXPECT_FALSE(h.loop.menu_open) << "B on the pause page resumes";

  hold(SDL_CONTROLLER_BUTTON_BACK, true);
  hold(SDL_CONTROLLER_BUTTON_START, true);
  turn();
  hold(SDL_CONTROLLER_BUTTON_BACK, false);
  hold(SDL_CONTROLLER_BUTTON_START, false);
  turn();
  ASSERT_EQ(top(), kPagePause);
  tap(SDL_CONTROLLER_BUTTON_DPAD_UP);
  EXPECT_EQ(ui().help, "Quit to the desktop.") << "up from the first row wraps to Exit";
  tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_EQ(top(), kPageConfirm);
  // The question opens on "No". Left moves to the other answer; without this step the next A would
  // only close the question.
  tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  tap(SDL_CONTROLLER_BUTTON_A);
  EXPECT_TRUE(h.loop.quit);
  // Leaving from the pause page ends the running game exactly once, and with an autosave.
  EXPECT_EQ(fake_persistence().end_game_calls, 1);
  EXPECT_TRUE(fake_persistence().end_game_autosave);
}

TEST_F(ControllerMenu, TheStickMovesTheHighlightAndRepeatsWhileHeld) {
  SDL_JoystickSetVirtualAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY, 30000);
  turn();
  EXPECT_EQ(cursor(), 1);
  // Turns are 28 ms apart (20 ms of work, 8 ms of idle menu sleep): the 13th after the first step
  // is the first past 350 ms.
  for (int i = 0; i < 12; ++i) turn();
  // Twelve turns make 12 * 28 = 336 ms, still short of 350; one more makes 364.
  EXPECT_EQ(cursor(), 1) << "held: the next step waits 350 ms";
  turn();
  EXPECT_EQ(cursor(), 2);
  // Four turns make 112 ms, just past the 110 ms repeat; three would make only 84.
  for (int i = 0; i < 4; ++i) turn();
  EXPECT_EQ(cursor(), 3) << "then it repeats every 110 ms";
  // The stick rests in the centre for one turn, so the push upwards is a new one and steps at
  // once, from row 3 to row 2.
  SDL_JoystickSetVirtualAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY, 0);
  turn();
  SDL_JoystickSetVirtualAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY, -30000);
  turn();
  EXPECT_EQ(cursor(), 2);
}

TEST_F(ControllerMenu, ShouldersPageThroughTheList) {
  tap(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  const int last = ui().row_count[kPageMain] - 1;
  EXPECT_EQ(cursor(), last) << "the main page fits on screen: one page down reaches its end";
  tap(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  EXPECT_EQ(cursor(), 0);
}

}  // namespace
}  // namespace vx4k
