// The test cartridge: our own SH-3 program and data for the VX4000-B, the end-to-end fixture of
// the whole system (CMake target vx4k_cartridge). Sources: tests/cartridge/guest (the program),
// tests/cartridge/pack (build-time packing of the sound data), layout.h (every address, page and
// number that both sides share).
//
//   #include "tests/cartridge/cartridge.h"
//   auto files = synthetic::make_set_files(0, vx4k::cartridge::region_images(0));
//   synthetic::write_folder(folder, files);  // or write_zip
//
// Build: `cmake --build build --target vx4k_cartridge` (the images are compiled into it);
// `--target cartridge_images` leaves the bare program.bin of each title and sound.bin under
// build/tests/cartridge/cartridge/. Needs the SH cross toolchain and twolame (scripts/bootstrap).
//
// ---- Timing on the board ----
// Boot runs with interrupts masked for a little over seven frames (mostly the configuration
// stream). The vblank held since then is taken as soon as they are unmasked, so main-loop frame
// 0 runs in the 8th frame after power-on, and from then on one main-loop frame runs right after
// each vblank: after run_frame k (k >= 8), CART_ST_FRAME = k - 7. A frame shows what the frame
// before drew (double buffering), so the picture captured at the vblank that ends run_frame k
// is the scene of main-loop frame CART_ST_FRAME - 2 = k - 9, and inputs set before run_frame k
// are read by main-loop frame k - 8 and first seen in the picture after run_frame k + 1.
// (Measured on the board bus, scheduler, NAND and RTC with a stand-in blitter.) A whole frame,
// its work and its wait in the idle loop, costs the interpreter about 44,000 instructions.
//
// ---- Boot ----
//  1. Reset entry at 0xA0000000 (stack from the word at address 4): SR = 0x500000F0 (bank 0,
//     all interrupts masked). The only code that runs from ROM: it copies the program (exception
//     vectors, code, read-only data) to CART_PROGRAM_ADDR in main RAM, sets VBR = 0x8C020000
//     (exceptions +0x100, interrupts +0x600, in RAM) and jumps to the copy, under P1.
//  2. Copies its data to 0x0C010000 and its wait-for-vblank loop to the title's idle_pc, zeroes
//     its bss and the status block (CART_STATUS_ADDR); status magic "CART", stage 1.
//  3. NAND reset (command 0xFF, the program's first device access), read ID into
//     CART_ST_NAND_ID (0xECF10015 on the board).
//  4. Sends the blitter configuration stream through port J: 2,323,240 bits, every byte 0 except
//     the first (62), so the blitter's config_revision becomes 1.
//  5. Reads the game-data header from NAND page 0 (layout.h); a bad header stops here with
//     stage CART_STAGE_BAD_DATA and the program only idles.
//  6. Uploads the five sprites (NAND pages 1-9) into the sprite sheet at (4096 + 128 n, 0), one
//     command list each, reading the pixels straight from NAND into the upload's data.
//  7. Reads the saves: EEPROM words 0x10/0x11 (magic 0xCA7E, save count) set
//     CART_ST_EEPROM_FOUND and continue the save count; NAND page 64,000 (block 1000) starting
//     with "CARTSAVE" sets CART_ST_NAND_FOUND and CART_ST_NAND_SAVE_COUNT. Reads the RTC's
//     hour, minute and second into CART_ST_RTC_TIME (nothing else uses them).
//  8. Sound: unmute, master volume 0x80, clip mode 1; channel 0 plays the chime (phrase 0,
//     volume 0x80, all to the chip's second output, the one the board's speaker hears);
//     sequencer 0 starts sequence 0 looping (tempo 124, stop mask channel 3): channel 3
//     alternates phrase 2 (220 Hz) and phrase 3 (330 Hz), a note every 3,999 samples, volume
//     0x70, centre.
//  9. TMU0: prescaler 4, TCOR0 = TCNT0 = 6400, underflow interrupt at level 8 (IPRA 0x8000);
//     IRQ2 (vblank) at level 10 (IPRC 0x0A00); SR = 0x40000000. Stage CART_STAGE_RUNNING.
//     Each TMU0 interrupt clears UNF and counts CART_ST_TIMER_TICKS (25,600 peripheral clocks
//     a tick: 1 ms at a 25.6 MHz peripheral clock). Each vblank interrupt adds 1 to the idle
//     word (main RAM + idle_ram_offset) and to CART_ST_VBLANKS.
//
// ---- Every frame ----
// The main loop waits in the loop at idle_pc (mov.l @r4,r0 / cmp/eq r0,r5 / bt) until the idle
// word changes, then runs one frame F (F = CART_ST_FRAME before the frame, from 0):
//  1. Reads ports C, D and L (CART_ST_INPUTS = C << 16 | D << 8 | L) and acts on them:
//       P1 up/down/left/right (port D)  ship 1 moves 2 pixels per frame; left makes it face
//                                       left (drawn mirrored), right faces it right
//       P2 up/down/left/right (port L)  ship 2 moves 2 pixels per frame
//       P1 button A, on press           save: save count + 1; NAND block 1000 erased and page
//                                       64,000 programmed with save_page(count); EEPROM word
//                                       0x10 = 0xCA7E, 0x11 = count, 0x12 = count ^ 0xFFFF;
//                                       CART_ST_LAST_SAVE_OK = 1 when both read back right
//       P1 button B, on press           channel 1 plays the blip (phrase 1, volume 0x80) all to
//                                       the chip's first output, which the board leaves
//                                       unconnected: the speaker stays silent
//       coin 1, on press                credits + 1 (at most 8); channel 2 plays the blip
//                                       (volume 0x60, centre)
//       P1 start, on press              pauses or resumes the scrolling
//     Ships stay within x 0..288 and y 0..192. Ship 1 starts at (64, 160), ship 2 at (224, 160).
//  2. Scroll: unless paused, the scroll count s goes up by 1 (it starts at 0, so frame 0 uses
//     s = 1); sx = s & 63, sy = (s >> 1) & 63 (CART_ST_SCROLL = sx << 16 | sy).
//  3. Display origin = the origin of the buffer frame F - 1 drew (frame 0 shows buffer 1's
//     untouched, black window). So the picture captured at a vblank is the scene of the frame
//     before the last one that ran.
//  4. Builds one command list for buffer b = F & 1 (lists at CART_LIST_ADDR + b x 0x40000),
//     window origin O = (64 + 1024 b + sx, 64 + sy), clip origin O, and kicks it:
//       upload  16 x 16 tile at (4736, 0): pixel (x, y) = opaque, red (x + F) & 31,
//               green (y + F) & 31, blue 16
//       clip 0  then an opaque draw of ship 1 mirrored in x and y into the scratch area
//               (4864, 0), which only the full clip reaches; clip 1
//       30 opaque draws of the 64 x 64 background on a 6 x 5 grid from the buffer's corner
//               (64 + 1024 b, 64), so the background scrolls left/up with the origin
//       the panel alpha-blended (src 0 / dst 4, alphas 12) at screen (16, 16), and
//               additively (3 / 3, transparent) at (240, 16)
//       the attract sprite: ship 2's graphics tinted (red 40 + p, green 24, blue 32 + p with
//               p = (F & 31) >> 1), transparent, at path[(F >> 2) & 63] from NAND (a diamond through (128,40)
//               (224,100) (128,160) (32,100), screen coordinates)
//       the scratch composite, transparent, at screen (272, 192)
//       the animated tile, opaque, at screen (152, 8)
//       ship 1, transparent (mirrored when facing left), at its position
//       ship 2, transparent, mirrored in y (pointing down), at its position
//       icons (8 x 8, transparent corners) on row y = 228: white at x 8 if the EEPROM held a
//               save at boot, cyan at x 20 if the NAND did, green at x 32 once a save was made
//               since boot, one yellow per credit from x 56 every 10 pixels, and the magenta
//               timer dot at x = 160 + ((timer ticks >> 4) & 127)
//     Before kicking it polls the blitter status until idle.
//  5. Updates the status block: frame, ship positions, credits.
// Nothing depends on host time: the RTC values are only stored.
#pragma once

#include <cstdint>
#include <vector>

#include "synthetic_set.h"
#include "tests/cartridge/layout.h"

namespace vx4k::cartridge {

// The program ROM as the CPU sees it from physical address 0, for title 0, 1 or 2 (each links
// its wait-for-vblank loop to that title's idle_pc and polls its idle word).
std::vector<uint8_t> program_image(int title_index);
// The used start of the NAND image (header and sprite pages); the rest of the chip is erased.
std::vector<uint8_t> nand_image();
// The used start of the sound ROM: tables, the sequence and the four phrases.
std::vector<uint8_t> sound_image();
// All three, ready for synthetic::make_set_files(title_index, ...).
synthetic::RegionImages region_images(int title_index);

// The 2048 data bytes a save with this count programs into NAND page 64,000: "CARTSAVE", the
// count big-endian, then byte i = (i + count) & 0xFF.
std::vector<uint8_t> save_page(uint32_t save_count);

// Word `index` (CartStatusWord) of the status block, read from a main RAM image in the board's
// 64-bit big-endian-group layout.
uint32_t status_word(const uint64_t* main_ram, int index);

}  // namespace vx4k::cartridge
