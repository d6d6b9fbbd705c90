/* Constants shared by the test cartridge's SH-3 program and the host code that packs its NAND
 * and sound data: where the game data lives, which phrases and sequences exist, the main RAM
 * areas the program uses and the status block it keeps for tests. Plain C so that both
 * compilers read the same values. */
#ifndef VX4K_CARTRIDGE_LAYOUT_H
#define VX4K_CARTRIDGE_LAYOUT_H

/* NAND: page 0 is the game-data header, then the sprite pixel pages, then the save block. */
#define CART_NAND_PAGE_DATA 2048u
#define CART_NAND_PAGE_SIZE 2112u
#define CART_NAND_PAGES_PER_BLOCK 64u
#define CART_NAND_MAGIC "VX4KCART"
#define CART_NAND_VERSION 1u
/* Header page: magic[8], version u16, sprite count u16, path length u16, reserved u16,
 * then CART_SPRITE_COUNT entries of 5 big-endian u16 (first page, width, height, sheet x,
 * sheet y), then CART_PATH_LENGTH (x, y) byte pairs of the attract sprite's path. */
#define CART_HEADER_SPRITES_AT 16u
#define CART_HEADER_SPRITE_BYTES 10u
#define CART_HEADER_PATH_AT 128u
#define CART_PATH_LENGTH 64u

/* Sprites uploaded from NAND into the sprite sheet. Pixels are big-endian upload words. */
#define CART_SPRITE_BACKGROUND 0 /* 64 x 64, opaque blue checker */
#define CART_SPRITE_SHIP1 1      /* 32 x 32, red arrow pointing right, transparent outside */
#define CART_SPRITE_SHIP2 2      /* 32 x 32, green arrow pointing up, transparent outside */
#define CART_SPRITE_PANEL 3      /* 64 x 32, grey gradient panel, opaque */
#define CART_SPRITE_ICONS 4      /* 64 x 8: eight 8 x 8 icons, see CART_ICON_* */
#define CART_SPRITE_COUNT 5
#define CART_SHEET_X 4096u /* sprite n sits at (CART_SHEET_X + 128 n, CART_SHEET_Y) */
#define CART_SHEET_Y 0u
#define CART_ICON_EEPROM 0 /* white: the EEPROM held a save at boot */
#define CART_ICON_NAND 1   /* cyan: the NAND save page held a save at boot */
#define CART_ICON_SAVED 2  /* green: a save was written since boot */
#define CART_ICON_CREDIT 3 /* yellow: one per credit */
#define CART_ICON_TIMER 4  /* magenta: the timer dot */

/* The animated tile uploaded by every frame's list, and the scratch area drawn under the
 * full clip. */
#define CART_TILE_X (CART_SHEET_X + 640u)
#define CART_TILE_Y 0u
#define CART_TILE_SIZE 16u
#define CART_SCRATCH_X (CART_SHEET_X + 768u)
#define CART_SCRATCH_Y 0u

/* The saturation scene, run instead of the normal frames when P1 button C is held at boot:
 * three 512 x 512 layer textures and a 64 x 64 sprite composite, built in video RAM at boot,
 * and the scene's objects in main RAM. */
#define CART_SCENE_BUTTON 0x40u /* port D, active high after inversion */
#define CART_SCENE_TEXTURE_X 4096u /* layer texture n at (CART_SCENE_TEXTURE_X + 512 n, CART_SCENE_TEXTURE_Y) */
#define CART_SCENE_TEXTURE_Y 512u
#define CART_SCENE_TEXTURE_SIZE 512u
#define CART_SCENE_ATLAS_X 5632u
#define CART_SCENE_ATLAS_Y 512u
#define CART_SCENE_OBJECTS_ADDR 0x0C200000u

/* The save block that button A erases and programs (its first page). */
#define CART_SAVE_BLOCK 1000u
#define CART_SAVE_MAGIC "CARTSAVE"
/* EEPROM words written by a save. */
#define CART_EEPROM_MAGIC_WORD 0x10u
#define CART_EEPROM_COUNT_WORD 0x11u
#define CART_EEPROM_CHECK_WORD 0x12u
#define CART_EEPROM_MAGIC 0xCA7Eu

/* Sound ROM: phrase table at 0, sequence table at 0x400, sequences from 0x800, phrases from
 * 0x1000. Phrases are 16 kHz mono. */
#define CART_PHRASE_CHIME 0  /* boot chime, about 0.6 s */
#define CART_PHRASE_BLIP 1   /* button / coin blip, about 0.12 s */
#define CART_PHRASE_BASS_A 2 /* 220 Hz, about 0.2 s */
#define CART_PHRASE_BASS_B 3 /* 330 Hz, about 0.2 s */
#define CART_PHRASE_COUNT 4
#define CART_SEQUENCE_BASS 0 /* alternates BASS_A and BASS_B on channel 3, looping */
#define CART_SOUND_SEQUENCES_AT 0x800u
#define CART_SOUND_PHRASES_AT 0x1000u
#define CART_SEQUENCE_TEMPO 124u /* 124 x 32 + 31 = 3999 samples between notes */

/* Main RAM (physical addresses). */
#define CART_STATUS_ADDR 0x0C00F000u /* the status block below */
#define CART_DATA_ADDR 0x0C010000u   /* the program's data and bss */
#define CART_PROGRAM_ADDR 0x0C020000u /* the program and its exception vectors, copied from ROM at reset */
#define CART_LIST_ADDR 0x0C100000u   /* two command-list buffers of CART_LIST_BYTES */
#define CART_LIST_BYTES 0x40000u
#define CART_STACK_TOP 0x0C7FFFF0u

/* Status block: big-endian 32-bit words at CART_STATUS_ADDR + 4 x index. */
enum CartStatusWord {
  CART_ST_MAGIC = 0,     /* CART_STATUS_MAGIC once the program has started */
  CART_ST_STAGE,         /* boot progress, CART_STAGE_* */
  CART_ST_FRAME,         /* frames the main loop has completed */
  CART_ST_VBLANKS,       /* vblank interrupts taken */
  CART_ST_TIMER_TICKS,   /* TMU0 underflow interrupts taken */
  CART_ST_P1_X,          /* P1 ship, screen coordinates */
  CART_ST_P1_Y,
  CART_ST_P2_X,          /* P2 ship, screen coordinates */
  CART_ST_P2_Y,
  CART_ST_CREDITS,
  CART_ST_SAVE_COUNT,    /* saves made, continued from the EEPROM at boot */
  CART_ST_EEPROM_FOUND,  /* 1 when the EEPROM held a save at boot */
  CART_ST_NAND_FOUND,    /* 1 when the NAND save page held a save at boot */
  CART_ST_NAND_SAVE_COUNT, /* the save count read from the NAND save page at boot */
  CART_ST_NAND_ID,       /* the four NAND ID bytes */
  CART_ST_RTC_TIME,      /* 0x00HHMMSS in BCD, read once at boot; never drawn or played */
  CART_ST_LAST_SAVE_OK,  /* 1 when the last save read back as written */
  CART_ST_FAULT,         /* EXPEVT of an unexpected exception, else 0 */
  CART_ST_SCROLL,        /* display scroll: x in the high half, y in the low half */
  CART_ST_INPUTS,        /* ports C, D, L as last read (C << 16 | D << 8 | L) */
  CART_ST_SCENE,         /* 1 when the saturation scene runs instead of the normal frames */
  CART_ST_SCENE_LISTS,   /* scene lists kicked */
  CART_ST_SCENE_STARVED, /* scene kicks that found the blitter already idle at their first poll */
  CART_ST_SCENE_WAIT,    /* status polls the last scene kick waited for the blitter */
  CART_ST_SCENE_HITS,    /* bullets that hit a target */
  CART_ST_COUNT
};
#define CART_STATUS_MAGIC 0x43415254u /* "CART" */
enum CartStage {
  CART_STAGE_RESET = 1,
  CART_STAGE_NAND_ID,
  CART_STAGE_CONFIG,
  CART_STAGE_GAME_DATA,
  CART_STAGE_SPRITES,
  CART_STAGE_SAVES,
  CART_STAGE_SOUND,
  CART_STAGE_RUNNING,
  CART_STAGE_BAD_DATA /* the NAND header was not recognised: the program only idles */
};

#endif
