/* The test cartridge: a small, deterministic game for the VX4000-B that touches every device
 * the titles use. What it does frame by frame is described in tests/cartridge/cartridge.h. */
#include "hw.h"
#include "tests/cartridge/layout.h"

/* Linker-provided: the ROM copies of .data and of the idle loop, and the RAM they go to. */
extern unsigned char __data_load[], __data_start[], __data_end[];
extern unsigned short __idle_load[], __idle_start[], __idle_end[];
extern unsigned char __bss_start[], __bss_end[];
/* The word the title polls while it waits for the next frame, at its idle_ram_offset. */
extern volatile unsigned int idle_word;
/* The loop at the title's idle_pc (start.S). */
unsigned int wait_vblank(volatile unsigned int *word, unsigned int last);
void send_configuration_zeros(unsigned int bits);
void enable_interrupts(void);

void irq_dispatch(unsigned int intevt2);
void record_fault(unsigned int expevt);
void cart_main(void);

#define STATUS ((volatile unsigned int *)(0x80000000u | CART_STATUS_ADDR))
#define P1(addr) ((addr) | 0x80000000u)

/* Bounded so that a missing device cannot hang the program forever. */
#define POLL_LIMIT 1000000u

/* The configuration stream: every byte zero except the first, so that its byte sum (62) names
 * configuration revision 1. */
#define CONFIG_BYTES 290405u
#define CONFIG_FIRST_BYTE 62u

/* Each buffer's window origin before scrolling. */
#define BUFFER_X(b) (64u + 1024u * (b))
#define BUFFER_Y 64u

#define SCREEN_W 320
#define SCREEN_H 240
#define SHIP_SIZE 32
#define SHIP_STEP 2

/* Inputs, active high after inversion. */
#define IN_UP 0x01u
#define IN_DOWN 0x02u
#define IN_LEFT 0x04u
#define IN_RIGHT 0x08u
#define IN_BUTTON_A 0x10u
#define IN_BUTTON_B 0x20u
#define IN_COIN1 0x04u  /* port C */
#define IN_START1 0x10u /* port C */

/* Draw word 0 flags. */
#define DRAW_TRANS 0x0100u
#define DRAW_BLEND 0x0200u
#define DRAW_FLIP_Y 0x0400u
#define DRAW_FLIP_X 0x0800u
#define BLEND_MODES(src, dst) (((src) << 4) | (dst))
#define TINT_NONE 32u

struct Sprite {
  unsigned short first_page, width, height, sheet_x, sheet_y;
};

struct Ship {
  int x, y;
  int facing_left;
};

static struct Sprite sprites[CART_SPRITE_COUNT];
static unsigned char path[CART_PATH_LENGTH][2];
static struct Ship ship1 = {64, 160, 0};
static struct Ship ship2 = {224, 160, 0};
static unsigned int pressed_before_c, pressed_before_d;
static unsigned int credits, save_count, saved_since_boot, scroll_paused, scroll_frame;
static unsigned int frame;
static unsigned int shown_x = BUFFER_X(1), shown_y = BUFFER_Y;
static unsigned short *list;
static unsigned int list_pos;

static void barrier(void) { __asm__ volatile("" ::: "memory"); }

/* ---- NAND ---- */

static void nand_wait_ready(void) {
  for (unsigned int i = 0; i < POLL_LIMIT && (PORT_E & PORT_E_NAND_READY) == 0; ++i) {
  }
}

static void nand_address(unsigned int column, unsigned int page) {
  NAND_ADDR = column & 0xFF;
  NAND_ADDR = column >> 8;
  NAND_ADDR = page & 0xFF;
  NAND_ADDR = page >> 8;
}

static void nand_read(unsigned int page, unsigned int column, unsigned char *dst, unsigned int count) {
  NAND_CMD = 0x00;
  nand_address(column, page);
  NAND_CMD = 0x30;
  nand_wait_ready();
  for (unsigned int i = 0; i < count; ++i) dst[i] = NAND_DATA;
}

static unsigned int nand_status_ok(void) {
  nand_wait_ready();
  NAND_CMD = 0x70;
  return (NAND_DATA & 0x01) == 0;
}

static unsigned int nand_read_id(void) {
  NAND_CMD = 0x90;
  NAND_ADDR = 0x00;
  unsigned int id = 0;
  for (int i = 0; i < 4; ++i) id = (id << 8) | NAND_DATA;
  return id;
}

static unsigned int save_byte(unsigned int i, unsigned int count) {
  static const char magic[] = CART_SAVE_MAGIC;
  if (i < 8) return (unsigned char)magic[i];
  if (i < 12) return (count >> (8 * (11 - i))) & 0xFF;
  return (i + count) & 0xFF;
}

static unsigned int nand_write_save(unsigned int count) {
  const unsigned int page = CART_SAVE_BLOCK * CART_NAND_PAGES_PER_BLOCK;
  NAND_CMD = 0x60;
  NAND_ADDR = page & 0xFF;
  NAND_ADDR = page >> 8;
  NAND_CMD = 0xD0;
  unsigned int ok = nand_status_ok();
  NAND_CMD = 0x80;
  nand_address(0, page);
  for (unsigned int i = 0; i < CART_NAND_PAGE_DATA; ++i) NAND_DATA = save_byte(i, count);
  NAND_CMD = 0x10;
  ok &= nand_status_ok();
  unsigned char back[16];
  nand_read(page, 0, back, sizeof back);
  for (unsigned int i = 0; i < sizeof back; ++i) ok &= back[i] == save_byte(i, count);
  return ok;
}

static unsigned int big16(const unsigned char *p) { return (unsigned int)p[0] << 8 | p[1]; }

/* ---- RTC9701 ---- */

static void rtc_begin(void) {
  RTC_PORT = 0;
  RTC_PORT = RTC_SELECT;
}

static void rtc_end(void) { RTC_PORT = 0; }

static void rtc_send(unsigned int value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    unsigned int di = (value >> i) & 1;
    RTC_PORT = RTC_SELECT | di;
    RTC_PORT = RTC_SELECT | RTC_CLK | di;
  }
}

/* The output line shows the next bit before each clock edge. */
static unsigned int rtc_receive(int bits) {
  unsigned int value = 0;
  for (int i = 0; i < bits; ++i) {
    value = (value << 1) | (RTC_PORT & 1);
    RTC_PORT = RTC_SELECT;
    RTC_PORT = RTC_SELECT | RTC_CLK;
  }
  return value;
}

static unsigned int rtc_read_clock(unsigned int reg) {
  rtc_begin();
  rtc_send(0x8, 4);
  rtc_send(reg, 4);
  unsigned int value = rtc_receive(8);
  rtc_end();
  return value;
}

static unsigned int eeprom_read(unsigned int word) {
  rtc_begin();
  rtc_send(0xA, 4);
  rtc_send(word << 1, 12);
  unsigned int value = rtc_receive(16);
  rtc_end();
  return value;
}

static void eeprom_write(unsigned int word, unsigned int value) {
  rtc_begin();
  rtc_send(0x2, 4);
  rtc_send(word << 1, 12);
  rtc_send(value, 16);
  rtc_end();
}

/* ---- YMZ770 ---- */

static void ymz_write(unsigned int reg, unsigned int value) {
  YMZ_ADDR = reg;
  YMZ_DATA = value;
}

/* Pan register values: all to the chip's first output, which the board leaves unconnected; the
 * middle; all to the second output, the board's speaker. */
#define PAN_FIRST 0u
#define PAN_CENTRE 8u
#define PAN_SECOND 16u

static void play_phrase(unsigned int channel, unsigned int phrase, unsigned int volume, unsigned int pan) {
  const unsigned int base = 0x40 + 4 * channel;
  ymz_write(base + 0, phrase);
  ymz_write(base + 1, volume);
  ymz_write(base + 2, pan);
  ymz_write(base + 3, 2); /* start, play once */
}

static void start_sound(void) {
  ymz_write(0x00, 0);    /* not muted */
  ymz_write(0x01, 0x80); /* master volume */
  ymz_write(0x02, 0x10); /* no shift, clip to 16 bits */
  play_phrase(0, CART_PHRASE_CHIME, 0x80, PAN_SECOND);
  ymz_write(0x80, CART_SEQUENCE_BASS);
  ymz_write(0x82, CART_SEQUENCE_TEMPO >> 8);
  ymz_write(0x83, CART_SEQUENCE_TEMPO & 0xFF);
  ymz_write(0x86, 1u << 3); /* the sequence owns channel 3 */
  ymz_write(0x81, 3);       /* start, looping */
}

/* ---- Blitter ---- */

static void blit_wait_idle(void) {
  for (unsigned int i = 0; i < POLL_LIMIT && (BLIT_STATUS & BLIT_STATUS_IDLE) == 0; ++i) {
  }
}

static void list_begin(unsigned int buffer) {
  list = (unsigned short *)P1(CART_LIST_ADDR + buffer * CART_LIST_BYTES);
  list_pos = 0;
}

static void emit(unsigned int word) { list[list_pos++] = (unsigned short)word; }

static void cmd_upload_header(unsigned int x, unsigned int y, unsigned int w, unsigned int h) {
  emit(0x2000);
  emit(0);
  emit(0);
  emit(0);
  emit(x);
  emit(y);
  emit(w - 1);
  emit(h - 1);
}

static void cmd_clip(unsigned int window) {
  emit(0xC000);
  emit(window);
}

struct Draw {
  unsigned int flags;  /* DRAW_* and BLEND_MODES */
  unsigned int s_alpha, d_alpha;
  unsigned int src_x, src_y, w, h;
  unsigned int tint_r, tint_g, tint_b;
};

static void cmd_draw(const struct Draw *d, int x, int y) {
  emit(0x1000 | d->flags);
  emit(d->s_alpha << 11 | d->d_alpha << 3);
  emit(d->src_x);
  emit(d->src_y);
  emit((unsigned int)x & 0xFFFF);
  emit((unsigned int)y & 0xFFFF);
  emit(d->w - 1);
  emit(d->h - 1);
  emit(d->tint_r << 2);
  emit(d->tint_g << 10 | d->tint_b << 2);
}

static struct Draw sprite_draw(int sprite, unsigned int flags) {
  struct Draw d = {flags, 31, 31, sprites[sprite].sheet_x, sprites[sprite].sheet_y,
                   sprites[sprite].width, sprites[sprite].height, TINT_NONE, TINT_NONE, TINT_NONE};
  return d;
}

static void kick(unsigned int buffer, unsigned int clip_x, unsigned int clip_y) {
  emit(0xF000);
  barrier();
  blit_wait_idle();
  BLIT_CLIP_X = clip_x;
  BLIT_CLIP_Y = clip_y;
  BLIT_LIST = CART_LIST_ADDR + buffer * CART_LIST_BYTES;
  BLIT_KICK = 1;
}

/* One bit per rising clock edge (bit 4) while selected (bit 3); the data bit is bit 5. */
static void send_configuration_bit(unsigned int bit) {
  const unsigned int f = 0x08 | bit << 5;
  PORT_J = f;
  PORT_J = f | 0x10;
}

static void load_configuration(void) {
  for (unsigned int bit = 0; bit < 8; ++bit) send_configuration_bit((CONFIG_FIRST_BYTE >> bit) & 1);
  send_configuration_zeros((CONFIG_BYTES - 1) * 8);
  PORT_J = 0;
}

/* ---- Boot ---- */

static int load_game_data(void) {
  unsigned char header[256];
  nand_read(0, 0, header, sizeof header);
  static const char magic[] = CART_NAND_MAGIC;
  for (int i = 0; i < 8; ++i)
    if (header[i] != (unsigned char)magic[i]) return 0;
  if (big16(header + 8) != CART_NAND_VERSION || big16(header + 10) != CART_SPRITE_COUNT ||
      big16(header + 12) != CART_PATH_LENGTH)
    return 0;
  for (int s = 0; s < CART_SPRITE_COUNT; ++s) {
    const unsigned char *e = header + CART_HEADER_SPRITES_AT + CART_HEADER_SPRITE_BYTES * s;
    sprites[s].first_page = big16(e);
    sprites[s].width = big16(e + 2);
    sprites[s].height = big16(e + 4);
    sprites[s].sheet_x = big16(e + 6);
    sprites[s].sheet_y = big16(e + 8);
  }
  for (unsigned int i = 0; i < CART_PATH_LENGTH; ++i) {
    path[i][0] = header[CART_HEADER_PATH_AT + 2 * i];
    path[i][1] = header[CART_HEADER_PATH_AT + 2 * i + 1];
  }
  return 1;
}

/* Each sprite's pixels go straight from NAND into an upload command's data. */
static void upload_sprites(void) {
  for (int s = 0; s < CART_SPRITE_COUNT; ++s) {
    list_begin(0);
    cmd_upload_header(sprites[s].sheet_x, sprites[s].sheet_y, sprites[s].width, sprites[s].height);
    unsigned char *data = (unsigned char *)(list + list_pos);
    unsigned int remaining = 2u * sprites[s].width * sprites[s].height;
    for (unsigned int page = sprites[s].first_page; remaining > 0; ++page) {
      const unsigned int n = remaining < CART_NAND_PAGE_DATA ? remaining : CART_NAND_PAGE_DATA;
      nand_read(page, 0, data, n);
      data += n;
      remaining -= n;
    }
    list_pos += sprites[s].width * sprites[s].height;
    kick(0, BUFFER_X(0), BUFFER_Y);
  }
  blit_wait_idle();
}

static void read_saves(void) {
  if (eeprom_read(CART_EEPROM_MAGIC_WORD) == CART_EEPROM_MAGIC) {
    STATUS[CART_ST_EEPROM_FOUND] = 1;
    save_count = eeprom_read(CART_EEPROM_COUNT_WORD);
  }
  unsigned char head[12];
  nand_read(CART_SAVE_BLOCK * CART_NAND_PAGES_PER_BLOCK, 0, head, sizeof head);
  unsigned int found = 1;
  for (unsigned int i = 0; i < 8; ++i) found &= head[i] == save_byte(i, 0);
  if (found) {
    STATUS[CART_ST_NAND_FOUND] = 1;
    STATUS[CART_ST_NAND_SAVE_COUNT] = (unsigned int)head[8] << 24 | head[9] << 16 | head[10] << 8 | head[11];
  }
  STATUS[CART_ST_SAVE_COUNT] = save_count;
  STATUS[CART_ST_RTC_TIME] = rtc_read_clock(2) << 16 | rtc_read_clock(1) << 8 | rtc_read_clock(0);
}

static void start_interrupts(void) {
  TMU_TCR0 = TMU_TCR_UNIE; /* peripheral clock / 4 */
  TMU_TCOR0 = 6400;
  TMU_TCNT0 = 6400;
  INTC_IPRA = 0x8000; /* TMU0 at level 8 */
  INTC_IPRC = 0x0A00; /* IRQ2 (vblank) at level 10 */
  TMU_TSTR = 0x01;
  enable_interrupts();
}

/* ---- Interrupts ---- */

void irq_dispatch(unsigned int intevt2) {
  if (intevt2 == INTEVT2_IRQ2) {
    idle_word = idle_word + 1;
    STATUS[CART_ST_VBLANKS] = STATUS[CART_ST_VBLANKS] + 1;
  } else if (intevt2 == INTEVT2_TUNI0) {
    TMU_TCR0 = TMU_TCR_UNIE; /* clears the underflow flag and with it the request */
    STATUS[CART_ST_TIMER_TICKS] = STATUS[CART_ST_TIMER_TICKS] + 1;
  }
}

void record_fault(unsigned int expevt) {
  STATUS[CART_ST_FAULT] = expevt;
  for (;;) {
  }
}

/* ---- Frame ---- */

static void do_save(void) {
  ++save_count;
  saved_since_boot = 1;
  unsigned int ok = nand_write_save(save_count);
  eeprom_write(CART_EEPROM_MAGIC_WORD, CART_EEPROM_MAGIC);
  eeprom_write(CART_EEPROM_COUNT_WORD, save_count);
  eeprom_write(CART_EEPROM_CHECK_WORD, save_count ^ 0xFFFF);
  ok &= eeprom_read(CART_EEPROM_COUNT_WORD) == save_count;
  STATUS[CART_ST_SAVE_COUNT] = save_count;
  STATUS[CART_ST_LAST_SAVE_OK] = ok;
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static void move_ship(struct Ship *ship, unsigned int held) {
  if (held & IN_UP) ship->y -= SHIP_STEP;
  if (held & IN_DOWN) ship->y += SHIP_STEP;
  if (held & IN_LEFT) {
    ship->x -= SHIP_STEP;
    ship->facing_left = 1;
  }
  if (held & IN_RIGHT) {
    ship->x += SHIP_STEP;
    ship->facing_left = 0;
  }
  ship->x = clamp(ship->x, 0, SCREEN_W - SHIP_SIZE);
  ship->y = clamp(ship->y, 0, SCREEN_H - SHIP_SIZE - 16);
}

static void read_inputs(void) {
  const unsigned int c = PORT_C, d = PORT_D, l = PORT_L;
  STATUS[CART_ST_INPUTS] = c << 16 | d << 8 | l;
  const unsigned int held_c = ~c & 0xFF, held_d = ~d & 0xFF, held_l = ~l & 0xFF;
  const unsigned int new_c = held_c & ~pressed_before_c, new_d = held_d & ~pressed_before_d;
  pressed_before_c = held_c;
  pressed_before_d = held_d;
  move_ship(&ship1, held_d);
  move_ship(&ship2, held_l);
  if (new_d & IN_BUTTON_A) do_save();
  if (new_d & IN_BUTTON_B) play_phrase(1, CART_PHRASE_BLIP, 0x80, PAN_FIRST);
  if (new_c & IN_COIN1) {
    if (credits < 8) ++credits;
    play_phrase(2, CART_PHRASE_BLIP, 0x60, PAN_CENTRE);
  }
  if (new_c & IN_START1) scroll_paused ^= 1;
}

/* A 16 x 16 tile whose colours run with the frame number, uploaded by every frame's list. */
static void emit_animated_tile(void) {
  cmd_upload_header(CART_TILE_X, CART_TILE_Y, CART_TILE_SIZE, CART_TILE_SIZE);
  for (unsigned int y = 0; y < CART_TILE_SIZE; ++y)
    for (unsigned int x = 0; x < CART_TILE_SIZE; ++x)
      emit(0x8000 | ((x + frame) & 31) << 10 | ((y + frame) & 31) << 5 | 16);
}

static void emit_icon(int icon, int x, int y, int ox, int oy) {
  struct Draw d = sprite_draw(CART_SPRITE_ICONS, DRAW_TRANS);
  d.src_x += 8 * icon;
  d.w = 8;
  cmd_draw(&d, ox + x, oy + y);
}

static void build_scene(int ox, int oy, unsigned int bx, unsigned int by) {
  emit_animated_tile();

  /* Under the full clip: a mirrored copy of ship 1 composed in the scratch area. */
  cmd_clip(0);
  struct Draw scratch = sprite_draw(CART_SPRITE_SHIP1, DRAW_FLIP_X | DRAW_FLIP_Y);
  cmd_draw(&scratch, CART_SCRATCH_X, CART_SCRATCH_Y);
  cmd_clip(1);

  struct Draw background = sprite_draw(CART_SPRITE_BACKGROUND, 0);
  for (unsigned int j = 0; j < 5; ++j)
    for (unsigned int i = 0; i < 6; ++i) cmd_draw(&background, (int)(bx + 64 * i), (int)(by + 64 * j));

  struct Draw alpha = sprite_draw(CART_SPRITE_PANEL, DRAW_BLEND | BLEND_MODES(0, 4));
  alpha.s_alpha = alpha.d_alpha = 12;
  cmd_draw(&alpha, ox + 16, oy + 16);
  struct Draw additive = sprite_draw(CART_SPRITE_PANEL, DRAW_TRANS | DRAW_BLEND | BLEND_MODES(3, 3));
  cmd_draw(&additive, ox + 240, oy + 16);

  const unsigned int pulse = (frame & 31) >> 1;
  struct Draw attract = sprite_draw(CART_SPRITE_SHIP2, DRAW_TRANS);
  attract.tint_r = 40 + pulse;
  attract.tint_g = 24;
  attract.tint_b = 32 + pulse;
  const unsigned char *at = path[(frame >> 2) & (CART_PATH_LENGTH - 1)];
  cmd_draw(&attract, ox + at[0], oy + at[1]);

  struct Draw composed = {DRAW_TRANS, 31, 31, CART_SCRATCH_X, CART_SCRATCH_Y, SHIP_SIZE, SHIP_SIZE,
                          TINT_NONE, TINT_NONE, TINT_NONE};
  cmd_draw(&composed, ox + 272, oy + 192);
  struct Draw tile = {0, 31, 31, CART_TILE_X, CART_TILE_Y, CART_TILE_SIZE, CART_TILE_SIZE,
                      TINT_NONE, TINT_NONE, TINT_NONE};
  cmd_draw(&tile, ox + 152, oy + 8);

  struct Draw ship = sprite_draw(CART_SPRITE_SHIP1, DRAW_TRANS | (ship1.facing_left ? DRAW_FLIP_X : 0));
  cmd_draw(&ship, ox + ship1.x, oy + ship1.y);
  ship = sprite_draw(CART_SPRITE_SHIP2, DRAW_TRANS | DRAW_FLIP_Y);
  cmd_draw(&ship, ox + ship2.x, oy + ship2.y);

  const int icons_y = SCREEN_H - 12;
  if (STATUS[CART_ST_EEPROM_FOUND]) emit_icon(CART_ICON_EEPROM, 8, icons_y, ox, oy);
  if (STATUS[CART_ST_NAND_FOUND]) emit_icon(CART_ICON_NAND, 20, icons_y, ox, oy);
  if (saved_since_boot) emit_icon(CART_ICON_SAVED, 32, icons_y, ox, oy);
  for (unsigned int i = 0; i < credits; ++i) emit_icon(CART_ICON_CREDIT, 56 + 10 * (int)i, icons_y, ox, oy);
  emit_icon(CART_ICON_TIMER, 160 + (int)((STATUS[CART_ST_TIMER_TICKS] >> 4) & 127), icons_y, ox, oy);
}

static void run_frame(void) {
  read_inputs();
  if (!scroll_paused) ++scroll_frame;
  const unsigned int sx = scroll_frame & 63, sy = (scroll_frame >> 1) & 63;
  STATUS[CART_ST_SCROLL] = sx << 16 | sy;

  /* Show what the previous frame drew, then draw this frame into the other buffer. */
  BLIT_DISPLAY_X = shown_x;
  BLIT_DISPLAY_Y = shown_y;
  const unsigned int buffer = frame & 1;
  const unsigned int ox = BUFFER_X(buffer) + sx, oy = BUFFER_Y + sy;
  list_begin(buffer);
  build_scene((int)ox, (int)oy, BUFFER_X(buffer), BUFFER_Y);
  kick(buffer, ox, oy);
  shown_x = ox;
  shown_y = oy;

  ++frame;
  STATUS[CART_ST_FRAME] = frame;
  STATUS[CART_ST_P1_X] = (unsigned int)ship1.x;
  STATUS[CART_ST_P1_Y] = (unsigned int)ship1.y;
  STATUS[CART_ST_P2_X] = (unsigned int)ship2.x;
  STATUS[CART_ST_P2_Y] = (unsigned int)ship2.y;
  STATUS[CART_ST_CREDITS] = credits;
}

/* ---- Saturation scene ----
 * Chosen by holding P1 button C at boot. It stands for a shooting game at its busiest: the
 * program never waits for the vblank. Each pass moves every object in fixed point, tests the
 * bullets against the targets, builds one command list of several thousand draws and kicks it
 * as soon as the blitter has finished the previous one, so both the processor and the blitter's
 * busy time fill every frame. The lists cost a little more blitter time than a pass costs the
 * processor, so the processor's only wait is its poll of the blitter's status before a kick.
 * Double buffered: the display shows the buffer of the last finished list. */

#define SCENE_BULLETS 2048      /* 8 x 8 and 16 x 16, additive or alpha-blended */
#define SCENE_SPRITES 384       /* 16 to 64 pixels, transparent, flipped, some tinted */
#define SCENE_TARGETS 3         /* the first sprites; bullets are tested against each */
#define SCENE_EFFECTS 6         /* 160 x 160, alpha-blended and additive */
#define SCENE_LAYERS 3
#define SCENE_ARENA_MIN (-64)   /* objects live in this square of screen coordinates, */
#define SCENE_ARENA_MAX 384     /* partly outside the window clip */
#define FIX(v) ((int)(v) << 16)

struct Body {
  int x, y, vx, vy; /* 16.16 fixed point, screen coordinates */
};

struct SceneSprite {
  unsigned int phase, speed, amp_x, amp_y, centre_x, centre_y, size, flags, tint;
  int x, y; /* this pass's position, pixels */
};

struct SceneObjects {
  struct Body bullets[SCENE_BULLETS];
  struct SceneSprite sprites[SCENE_SPRITES];
  int sine[256]; /* sine in 2.14 fixed point, 256 steps a turn */
};

#define SCENE ((struct SceneObjects *)P1(CART_SCENE_OBJECTS_ADDR))

static const unsigned int sprite_sizes[5] = {16, 24, 32, 48, 64};

/* The quarter-turn-shifted sine with a circle walk in integers: no floating point on this CPU,
 * and the same table on every run. */
static void build_sine(int *sine) {
  int c = 16384 << 8, s = 0;
  for (int i = 0; i < 256; ++i) {
    sine[i] = s >> 8;
    /* A step of 2 pi / 256 radians, 402 in 2.14 fixed point; c and s carry 8 more bits. */
    c -= (s >> 8) * 402 >> 6;
    s += (c >> 8) * 402 >> 6;
  }
}

static int sine_at(const int *sine, unsigned int angle) { return sine[angle & 255]; }
static int cosine_at(const int *sine, unsigned int angle) { return sine[(angle + 64) & 255]; }

/* A 32-bit linear congruential step: the scene's only source of variety. */
static unsigned int scene_random(unsigned int *state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

/* The layer textures and the sprite composite, drawn once from the NAND sprites under the full
 * clip: the first two layers are opaque checkers in two tints, the third holds ships with
 * transparent space around them. */
static void build_scene_textures(void) {
  list_begin(0);
  cmd_clip(0);
  for (unsigned int layer = 0; layer < SCENE_LAYERS; ++layer) {
    const unsigned int tx = CART_SCENE_TEXTURE_X + CART_SCENE_TEXTURE_SIZE * layer;
    for (unsigned int j = 0; j < CART_SCENE_TEXTURE_SIZE / 64; ++j)
      for (unsigned int i = 0; i < CART_SCENE_TEXTURE_SIZE / 64; ++i) {
        struct Draw d;
        if (layer < 2) {
          d = sprite_draw(CART_SPRITE_BACKGROUND, ((i + j) & 1) ? DRAW_FLIP_X : 0);
          d.tint_r = layer ? 48 : 20 + 4 * i;
          d.tint_g = layer ? 20 + 4 * j : 32;
          d.tint_b = layer ? 24 : 40;
        } else {
          d = sprite_draw((i ^ j) & 1 ? CART_SPRITE_SHIP1 : CART_SPRITE_SHIP2, (j & 1) ? DRAW_FLIP_Y : 0);
        }
        cmd_draw(&d, (int)(tx + 64 * i), (int)(CART_SCENE_TEXTURE_Y + 64 * j));
      }
  }
  for (unsigned int q = 0; q < 4; ++q) {
    struct Draw d = sprite_draw(q & 1 ? CART_SPRITE_SHIP2 : CART_SPRITE_SHIP1, q & 2 ? DRAW_FLIP_X : 0);
    cmd_draw(&d, (int)(CART_SCENE_ATLAS_X + 32 * (q & 1)), (int)(CART_SCENE_ATLAS_Y + 16 * (q & 2)));
  }
  kick(0, BUFFER_X(0), BUFFER_Y);
  blit_wait_idle();
}

static void spawn_bullet(struct Body *b, const struct SceneSprite *from, unsigned int *seed) {
  const unsigned int r = scene_random(seed);
  const unsigned int angle = r & 255, speed = 192 + ((r >> 8) & 511); /* 0.75 to 2.75 pixels a pass */
  b->x = FIX(from->x + 16);
  b->y = FIX(from->y + 16);
  b->vx = cosine_at(SCENE->sine, angle) * (int)speed >> 6;
  b->vy = sine_at(SCENE->sine, angle) * (int)speed >> 6;
}

static void init_scene(void) {
  struct SceneObjects *o = SCENE;
  build_sine(o->sine);
  unsigned int seed = 12345;
  for (unsigned int i = 0; i < SCENE_SPRITES; ++i) {
    struct SceneSprite *s = &o->sprites[i];
    const unsigned int r = scene_random(&seed);
    s->phase = r & 255;
    s->speed = 1 + ((r >> 8) & 3);
    s->amp_x = 40 + ((r >> 10) & 127);
    s->amp_y = 30 + ((r >> 17) & 63);
    s->centre_x = 40 + (scene_random(&seed) & 255);
    s->centre_y = 30 + (scene_random(&seed) & 191);
    s->size = sprite_sizes[i % 5];
    s->flags = DRAW_TRANS | ((i >> 1) & 3) << 10; /* flip x and y in all four ways */
    s->tint = (i % 7) == 0;
    s->x = (int)s->centre_x;
    s->y = (int)s->centre_y;
  }
  for (unsigned int i = 0; i < SCENE_BULLETS; ++i) spawn_bullet(&o->bullets[i], &o->sprites[i % SCENE_TARGETS], &seed);
}

/* The sprites follow Lissajous paths; the targets among them also drift with the pass count. */
static void move_sprites(unsigned int pass) {
  struct SceneObjects *o = SCENE;
  for (unsigned int i = 0; i < SCENE_SPRITES; ++i) {
    struct SceneSprite *s = &o->sprites[i];
    const unsigned int a = s->phase + pass * s->speed;
    s->x = (int)s->centre_x + (sine_at(o->sine, a) * (int)s->amp_x >> 14) - (int)(s->size >> 1);
    s->y = (int)s->centre_y + (cosine_at(o->sine, a * 2 + i) * (int)s->amp_y >> 14) - (int)(s->size >> 1);
    if (i < SCENE_TARGETS) s->x += (int)((pass >> 1) & 63) - 32;
  }
}

/* Every bullet moves, leaves the arena or hits a target, and comes back from a target. Half of
 * the bullets are tested for hits in each pass, the other half in the next. */
static void move_bullets(unsigned int pass, unsigned int *seed) {
  struct SceneObjects *o = SCENE;
  unsigned int hits = 0;
  for (unsigned int i = 0; i < SCENE_BULLETS; ++i) {
    struct Body *b = &o->bullets[i];
    b->x += b->vx;
    b->y += b->vy;
    const int px = b->x >> 16, py = b->y >> 16;
    int respawn = px < SCENE_ARENA_MIN || px > SCENE_ARENA_MAX || py < SCENE_ARENA_MIN || py > SCENE_ARENA_MAX;
    for (unsigned int t = 0; t < SCENE_TARGETS && !respawn && ((i ^ pass) & 1); ++t) {
      const struct SceneSprite *target = &o->sprites[t];
      const int dx = px - target->x - (int)(target->size >> 1), dy = py - target->y - (int)(target->size >> 1);
      const int reach = (int)(target->size >> 2);
      /* The source target never hits its own bullets. */
      if (t != i % SCENE_TARGETS && dx * dx + dy * dy < reach * reach) {
        respawn = 1;
        ++hits;
      }
    }
    if (respawn) spawn_bullet(b, &o->sprites[(i + *seed) % SCENE_TARGETS], seed);
  }
  STATUS[CART_ST_SCENE_HITS] = STATUS[CART_ST_SCENE_HITS] + hits;
}

/* One draw command, written straight into the list: the general cmd_draw is too slow for
 * thousands of draws a pass in this unoptimised program. */
static unsigned short *scene_draw(unsigned short *p, unsigned int flags, unsigned int alphas, unsigned int src_x,
                                  unsigned int src_y, int x, int y, unsigned int size, unsigned int tint_r) {
  p[0] = (unsigned short)(0x1000 | flags);
  p[1] = (unsigned short)alphas;
  p[2] = (unsigned short)src_x;
  p[3] = (unsigned short)src_y;
  p[4] = (unsigned short)x;
  p[5] = (unsigned short)y;
  p[6] = (unsigned short)(size - 1);
  p[7] = (unsigned short)(size - 1);
  p[8] = (unsigned short)(tint_r << 2);
  p[9] = TINT_NONE << 10 | TINT_NONE << 2;
  return p + 10;
}

#define ALPHAS(s, d) ((s) << 11 | (d) << 3)

static void build_scene_list(int ox, int oy, unsigned int pass) {
  struct SceneObjects *o = SCENE;
  cmd_clip(1);
  /* Three full-window layers, the clip's 32-pixel margin included, scrolling at their own speeds. */
  for (unsigned int layer = 0; layer < SCENE_LAYERS; ++layer) {
    const unsigned int scroll = pass * (layer + 1);
    struct Draw d = {layer == 2 ? DRAW_TRANS : 0, 31, 31,
                     CART_SCENE_TEXTURE_X + CART_SCENE_TEXTURE_SIZE * layer + (scroll & 127),
                     CART_SCENE_TEXTURE_Y + ((scroll >> 1) & 127), SCREEN_W + 64, SCREEN_H + 64,
                     TINT_NONE, TINT_NONE, TINT_NONE};
    if (layer == 1) d.tint_r = 24 + ((pass >> 2) & 15);
    cmd_draw(&d, ox - 32, oy - 32);
  }
  unsigned short *p = list + list_pos;
  for (unsigned int i = 0; i < SCENE_SPRITES; ++i) {
    const struct SceneSprite *s = &o->sprites[i];
    p = scene_draw(p, s->flags, ALPHAS(31, 31), CART_SCENE_ATLAS_X + (i & 3) * 4,
                   CART_SCENE_ATLAS_Y + ((i >> 2) & 3) * 4, ox + s->x, oy + s->y, s->size, s->tint ? 48 : TINT_NONE);
  }
  const unsigned int icons_x = sprites[CART_SPRITE_ICONS].sheet_x, icons_y = sprites[CART_SPRITE_ICONS].sheet_y;
  for (unsigned int i = 0; i < SCENE_BULLETS; ++i) {
    const struct Body *b = &o->bullets[i];
    const int x = ox + (b->x >> 16), y = oy + (b->y >> 16);
    switch (i & 3) {
      case 3: /* a large bullet, alpha-blended */
        p = scene_draw(p, DRAW_TRANS | DRAW_BLEND | BLEND_MODES(0, 4), ALPHAS(20, 11), CART_SCENE_ATLAS_X + 8,
                       CART_SCENE_ATLAS_Y + 8, x - 8, y - 8, 16, TINT_NONE);
        break;
      case 2: /* a small one, alpha-blended */
        p = scene_draw(p, DRAW_TRANS | DRAW_BLEND | BLEND_MODES(0, 4), ALPHAS(24, 7), icons_x + 8 * (i & 7), icons_y,
                       x - 4, y - 4, 8, TINT_NONE);
        break;
      default: /* small and additive */
        p = scene_draw(p, DRAW_TRANS | DRAW_BLEND | BLEND_MODES(3, 3), ALPHAS(31, 31), icons_x + 8 * (i & 7), icons_y,
                       x - 4, y - 4, 8, TINT_NONE);
    }
  }
  for (unsigned int e = 0; e < SCENE_EFFECTS; ++e) {
    const unsigned int a = pass * (2 + e) + 64 * e;
    p = scene_draw(p, DRAW_BLEND | (e & 1 ? BLEND_MODES(3, 3) : BLEND_MODES(0, 4)), ALPHAS(8 + 3 * e, 23 - 3 * e),
                   CART_SCENE_TEXTURE_X + 64 * e, CART_SCENE_TEXTURE_Y + 256,
                   ox + 80 + (sine_at(o->sine, a) * 120 >> 14), oy + 40 + (cosine_at(o->sine, a) * 90 >> 14), 160,
                   TINT_NONE);
  }
  list_pos = (unsigned int)(p - list);
}

/* Kicks the list once the blitter is idle and shows the buffer the previous list finished. */
static void scene_kick(unsigned int buffer, unsigned int ox, unsigned int oy, unsigned int shown_ox,
                       unsigned int shown_oy) {
  emit(0xF000);
  barrier();
  unsigned int polls = 0;
  while ((BLIT_STATUS & BLIT_STATUS_IDLE) == 0) ++polls;
  if (polls == 0) STATUS[CART_ST_SCENE_STARVED] = STATUS[CART_ST_SCENE_STARVED] + 1;
  STATUS[CART_ST_SCENE_WAIT] = polls;
  BLIT_DISPLAY_X = shown_ox;
  BLIT_DISPLAY_Y = shown_oy;
  BLIT_CLIP_X = ox;
  BLIT_CLIP_Y = oy;
  BLIT_LIST = CART_LIST_ADDR + buffer * CART_LIST_BYTES;
  BLIT_KICK = 1;
  STATUS[CART_ST_SCENE_LISTS] = STATUS[CART_ST_SCENE_LISTS] + 1;
}

static void run_scene(void) {
  STATUS[CART_ST_SCENE] = 1;
  build_scene_textures();
  init_scene();
  unsigned int seed = 777, shown_ox = BUFFER_X(1), shown_oy = BUFFER_Y;
  for (unsigned int pass = 0;; ++pass) {
    move_sprites(pass);
    move_bullets(pass, &seed);
    const unsigned int buffer = pass & 1, ox = BUFFER_X(buffer), oy = BUFFER_Y;
    list_begin(buffer);
    build_scene_list((int)ox, (int)oy, pass);
    scene_kick(buffer, ox, oy, shown_ox, shown_oy);
    shown_ox = ox;
    shown_oy = oy;
  }
}

static void copy_sections(void) {
  for (unsigned char *src = __data_load, *dst = __data_start; dst < __data_end;) *dst++ = *src++;
  for (unsigned short *src = __idle_load, *dst = __idle_start; dst < __idle_end;) *dst++ = *src++;
  for (unsigned char *dst = __bss_start; dst < __bss_end;) *dst++ = 0;
  for (int i = 0; i < CART_ST_COUNT; ++i) STATUS[i] = 0;
}

void cart_main(void) {
  copy_sections();
  STATUS[CART_ST_MAGIC] = CART_STATUS_MAGIC;
  STATUS[CART_ST_STAGE] = CART_STAGE_RESET;

  NAND_CMD = 0xFF;
  STATUS[CART_ST_NAND_ID] = nand_read_id();
  STATUS[CART_ST_STAGE] = CART_STAGE_NAND_ID;

  load_configuration();
  STATUS[CART_ST_STAGE] = CART_STAGE_CONFIG;

  const int data_ok = load_game_data();
  STATUS[CART_ST_STAGE] = data_ok ? CART_STAGE_GAME_DATA : CART_STAGE_BAD_DATA;
  if (data_ok) {
    upload_sprites();
    STATUS[CART_ST_STAGE] = CART_STAGE_SPRITES;
    read_saves();
    STATUS[CART_ST_STAGE] = CART_STAGE_SAVES;
    start_sound();
    STATUS[CART_ST_STAGE] = CART_STAGE_SOUND;
  }

  unsigned int last = idle_word;
  start_interrupts();
  if (data_ok) STATUS[CART_ST_STAGE] = CART_STAGE_RUNNING;
  /* The button is read once, as boot ends, and after the sound has started, so that the normal
   * frames keep their timing to the cycle; the scene never returns. */
  if (data_ok && (~PORT_D & CART_SCENE_BUTTON)) run_scene();
  for (;;) {
    last = wait_vblank(&idle_word, last);
    if (data_ok) run_frame();
  }
}
