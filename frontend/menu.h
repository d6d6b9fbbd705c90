#pragma once

namespace vx4k {

struct HostState;

// Menu control: the page stack, opening and closing the menu over the game, and a fresh start.

void push_page(HostState& h, int page);
void pop_page(HostState& h);
// Opens the menu on `page` alone; game input and sound stop while it is open.
void open_menu(HostState& h, int page);
void close_menu(HostState& h);
// Power-on start of the loaded title.
void start_new_game(HostState& h);

}  // namespace vx4k
