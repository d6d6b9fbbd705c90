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
  for (;;) {
    last = wait_vblank(&idle_word, last);
    if (data_ok) run_frame();
  }
}
