// The cartridge program on the SH-3 core with small stand-ins for the board's devices: a NAND
// that serves the packed image, the parallel ports, a blitter that records its command lists
// and a vblank raised by the test. It proves that the program completes its boot and builds its
// frames from the data and inputs it is given, before the real board runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "cpu/sh3.h"
#include "tests/cartridge/cartridge.h"

namespace {

using vx4k::BusHandlers;
using vx4k::Sh3Cpu;
namespace cart = vx4k::cartridge;

constexpr uint32_t kRamBase = 0x0C000000;
// A power of two, and kRamBase is a multiple of it, so ram16() can turn an address into a RAM
// offset with a mask: 0x0C000010 & 0x7FFFFF gives 0x10.
constexpr uint32_t kRamSize = 0x800000;
constexpr int kIrqSourceBase = 39;

// One draw command as the ten words that kick() copied out of RAM. The destination is read as
// signed, so 0xFFF0 means -16, while the source column stays unsigned.
struct Draw {
  std::vector<uint16_t> words;
  uint32_t src_x() const { return words[2]; }
  int dst_x() const { return static_cast<int16_t>(words[4]); }
  int dst_y() const { return static_cast<int16_t>(words[5]); }
};

// w and h are real sizes: kick() has already added the one that the command words leave out.
// pixels holds w * h words in list order.
struct Upload {
  uint32_t x, y, w, h;
  std::vector<uint16_t> pixels;
};

struct KickedList {
  std::vector<Upload> uploads;
  std::vector<Draw> draws;
  int clips = 0;
};

// The core's callbacks and the acknowledge hook keep a raw pointer to this object, so it must stay
// at one address once it is built.
class Bench {
 public:
  // The ROM starts as all ones, so whatever the program image does not cover reads as 0xFF. Both
  // images are in place before the core is reset and first run.
  explicit Bench(int title)
      : rom_(0x400000 / 8, ~uint64_t{0}), ram_(kRamSize / 8, 0) {
    const std::vector<uint8_t> program = cart::program_image(title);
    for (size_t i = 0; i < program.size(); ++i) byte(rom_, static_cast<uint32_t>(i)) = program[i];
    nand_ = cart::nand_image();
    cpu_ = std::make_unique<Sh3Cpu>(handlers());
    // Lowering the line on acknowledge makes one frame() call count as one vblank; a line left
    // high could be taken again after the handler returns.
    cpu_->set_irq_acknowledge({[](void* c, int line) { static_cast<Bench*>(c)->cpu_->set_irq_line(line, 0); }, this});
    cpu_->reset();
  }

  uint32_t status(int index) const { return cart::status_word(ram_.data(), index); }
  Sh3Cpu& cpu() { return *cpu_; }

  // icount is the core's cycle budget. It is set afresh here, so cycles overrun by an earlier call
  // are not carried over.
  void run(int cycles) {
    cpu_->state().icount = cycles;
    cpu_->execute();
  }
  // Raises the vblank line the way the board holds it (lowered when taken), then gives the
  // program one frame's worth of cycles.
  void frame() {
    cpu_->set_irq_line(2, 1);
    run(1'700'000);
  }

  uint8_t port_d = 0xFF;  // P1, active low
  std::vector<KickedList> lists;
  std::map<uint32_t, std::vector<uint8_t>> programmed;  // NAND pages by row
  std::vector<uint32_t> erased_rows;
  std::vector<std::vector<int>> rtc_transactions;       // data-in bits clocked while selected
  std::vector<std::pair<uint8_t, uint8_t>> sound_writes;
  // Filled by config_write(): the number of bits clocked in, and the sum of the completed bytes
  // taken as signed values.
  uint32_t config_bits = 0;
  int config_sum = 0;
  uint32_t display_x = 0, display_y = 0;

 private:
  // The images are arrays of 64-bit words whose most significant byte has the lowest bus address.
  // On a little-endian host that byte is stored last, so the offset is mirrored within its word: 0
  // becomes 7 and 9 becomes 14.
  static uint8_t& byte(std::vector<uint64_t>& image, uint32_t offset) {
    return reinterpret_cast<uint8_t*>(image.data())[offset ^ 7];
  }
  uint16_t ram16(uint32_t address) {
    const uint32_t a = address & (kRamSize - 1);
    return static_cast<uint16_t>(byte(ram_, a) << 8 | byte(ram_, (a + 1) & (kRamSize - 1)));
  }

  // Builds a big-endian value from single byte reads, so a device register at an odd address also
  // answers a wider access. A 16-bit read of 0x10000000 still takes just one byte from the NAND,
  // because its second address is not the data port.
  uint32_t read(uint32_t address, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | read_byte(address + static_cast<uint32_t>(i));
    return value;
  }
  uint8_t read_byte(uint32_t a) {
    if (a < rom_.size() * 8) return byte(rom_, a);
    // Unsigned subtraction makes one compare check both ends: an address below kRamBase wraps to a
    // huge value and fails.
    if (a - kRamBase < kRamSize) return byte(ram_, a - kRamBase);
    switch (a) {
      case 0x10000000: return nand_read();
      case 0x10C00001: return 0xFE;  // RTC data out 0: the EEPROM reads as empty
      case 0x18000013: return 0x10;  // blitter always idle
      case 0x04000124: return 0xFF;  // port C
      case 0x04000126: return port_d;
      case 0x04000128: return 0xFF;  // port E: NAND ready
      case 0x04000134: return 0xFF;  // port L
      default: break;
    }
    // The register is 32 bits wide and big-endian: offset 0 takes bits 31-24 and offset 3 takes
    // bits 7-0.
    if (a - 0x04000000 < 4) return static_cast<uint8_t>(cpu_->onchip_lower()[0] >> (24 - 8 * (a & 3)));  // INTEVT2
    return 0;
  }

  // RAM is written byte by byte, but a device gets the whole value once at the aligned address, so
  // a register write has its side effect a single time whatever its width.
  void write(uint32_t address, uint32_t value, int bytes) {
    const uint32_t aligned = address & ~static_cast<uint32_t>(bytes - 1);
    if (aligned - kRamBase < kRamSize) {
      for (int i = 0; i < bytes; ++i)
        byte(ram_, aligned - kRamBase + static_cast<uint32_t>(i)) = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
      return;
    }
    switch (aligned) {
      case 0x10000001: nand_command(static_cast<uint8_t>(value)); break;
      case 0x10000000: if (nand_mode_ == 0x80) nand_input_.push_back(static_cast<uint8_t>(value)); break;
      case 0x10000002: nand_address(static_cast<uint8_t>(value)); break;
      case 0x10C00001: rtc_write(static_cast<uint8_t>(value)); break;
      case 0x10400000: sound_latch_ = static_cast<uint8_t>(value); break;
      case 0x10400001: sound_writes.emplace_back(sound_latch_, static_cast<uint8_t>(value)); break;
      case 0x04000130: config_write(static_cast<uint8_t>(value)); break;
      // Bits 8-11 of the value are the priority of IRQ2. Passing them on lets the program's own
      // setup decide whether the vblank gets through.
      case 0x04000016: cpu_->set_source_level(kIrqSourceBase + 2, (value >> 8) & 15); break;  // IPRC: IRQ2
      // The list is parsed on the spot, so its address must have been written to 0x18000008 and
      // its words must be in RAM by now.
      case 0x18000004: if (value & 1) kick(); break;
      case 0x18000008: list_address_ = value; break;
      case 0x18000014: display_x = value; break;
      case 0x18000018: display_y = value; break;
      default: break;
    }
  }

  // Page reads, the ID, erases and whole-page programs; status reads report success.
  void nand_command(uint8_t c) {
    // The program confirmation files the collected bytes under the row sent after 0x80. This has
    // to come before the reset below, which clears both.
    if (c == 0x10) programmed[nand_row_] = nand_input_;
    if (c == 0xD0) erased_rows.push_back(nand_row_);
    if (c == 0x30 || c == 0x10 || c == 0xD0) return;  // confirmations keep the address
    nand_mode_ = c;
    nand_cycles_ = nand_column_ = nand_row_ = 0;
    nand_input_.clear();
  }
  // Address bytes arrive low byte first, two for the column and then the row. An erase (0x60)
  // sends the row alone. For a read, the bytes 00 08 40 00 give column 0x800 and row 0x40.
  void nand_address(uint8_t b) {
    const uint32_t column_cycles = nand_mode_ == 0x60 ? 0 : 2;
    if (nand_cycles_ < column_cycles) nand_column_ |= uint32_t{b} << (8 * nand_cycles_);
    else nand_row_ |= uint32_t{b} << (8 * (nand_cycles_ - column_cycles));
    ++nand_cycles_;
  }
  uint8_t nand_read() {
    if (nand_mode_ == 0x90) {
      constexpr uint8_t kId[4] = {0xEC, 0xF1, 0x00, 0x15};
      return nand_column_ < 4 ? kId[nand_column_++] : 0;
    }
    if (nand_mode_ == 0x70) return 0xC0;
    // A page the program has written takes precedence over the packed image, so a read-back sees
    // the new data.
    if (const auto page = programmed.find(nand_row_); page != programmed.end())
      return nand_column_ < page->second.size() ? page->second[nand_column_++] : 0xFF;
    const size_t at = size_t{nand_row_} * CART_NAND_PAGE_SIZE + nand_column_++;
    // Anything past the end of the image reads as erased flash.
    return at < nand_.size() ? nand_[at] : 0xFF;
  }

  // Control byte: bit 0 data in, bit 1 clock, bit 2 select.
  void rtc_write(uint8_t v) {
    // A rising select opens a transaction. This comes before the clock test, so back() below has
    // an entry even when select and clock rise in the same write.
    if ((v & 4) && !(rtc_last_ & 4)) rtc_transactions.emplace_back();
    if ((v & 4) && (v & 2) && !(rtc_last_ & 2)) rtc_transactions.back().push_back(v & 1);
    rtc_last_ = v;
  }

  // A bit is taken on the rising edge of bit 4 while bit 3 is high; bit 5 carries the data. Bits
  // fill a byte from the lowest up, and the eighth adds it to the sum as signed, so 0xFF counts as
  // -1.
  void config_write(uint8_t f) {
    if ((f & 0x18) == 0x18 && !(config_last_ & 0x10)) {
      if (f & 0x20) config_byte_ |= 1 << (config_bits & 7);
      if ((++config_bits & 7) == 0) {
        config_sum += static_cast<int8_t>(config_byte_);
        config_byte_ = 0;
      }
    }
    config_last_ = f;
  }

  // Walks the command list from the latched address and records what it finds. The top four bits
  // of a command's first word select its kind, and that fixes how far to advance; any other kind
  // ends the list.
  void kick() {
    KickedList list;
    for (uint32_t a = list_address_ & 0x1FFFFFFF;;) {
      const uint16_t op = ram16(a) >> 12;
      if (op == 0x1) {
        Draw d;
        for (uint32_t i = 0; i < 10; ++i) d.words.push_back(ram16(a + 2 * i));
        list.draws.push_back(std::move(d));
        a += 20;
      } else if (op == 0x2) {
        // The size fields hold the size minus one: 31 and 31 mean 32 x 32 pixels. The pixels
        // follow the 16-byte header, so that command takes 16 + 2 * 1024 = 2064 bytes.
        Upload u{ram16(a + 8), ram16(a + 10), (ram16(a + 12) & 0x1FFFu) + 1, (ram16(a + 14) & 0xFFFu) + 1, {}};
        for (uint32_t i = 0; i < u.w * u.h; ++i) u.pixels.push_back(ram16(a + 16 + 2 * i));
        a += 16 + 2 * u.w * u.h;
        list.uploads.push_back(std::move(u));
      } else if (op == 0xC) {
        ++list.clips;
        a += 4;
      } else {
        break;
      }
    }
    lists.push_back(std::move(list));
  }

  // The lambdas capture nothing, as they have to become plain function pointers; the Bench travels
  // in context. Wider accesses are aligned down to their size first.
  BusHandlers handlers() {
    BusHandlers h;
    h.context = this;
    h.read8 = [](void* c, uint32_t a) { return static_cast<Bench*>(c)->read(a, 1); };
    h.read16 = [](void* c, uint32_t a) { return static_cast<Bench*>(c)->read(a & ~1u, 2); };
    h.read32 = [](void* c, uint32_t a) { return static_cast<Bench*>(c)->read(a & ~3u, 4); };
    h.write8 = [](void* c, uint32_t a, uint32_t v) { static_cast<Bench*>(c)->write(a, v, 1); };
    h.write16 = [](void* c, uint32_t a, uint32_t v) { static_cast<Bench*>(c)->write(a, v, 2); };
    h.write32 = [](void* c, uint32_t a, uint32_t v) { static_cast<Bench*>(c)->write(a, v, 4); };
    // A 64-bit access is split into two 32-bit ones, with the upper half at the lower address.
    h.read64 = [](void* c, uint32_t a) {
      auto* b = static_cast<Bench*>(c);
      return uint64_t{b->read(a & ~7u, 4)} << 32 | b->read((a & ~7u) + 4, 4);
    };
    h.write64 = [](void* c, uint32_t a, uint64_t v) {
      auto* b = static_cast<Bench*>(c);
      b->write(a & ~7u, static_cast<uint32_t>(v >> 32), 4);
      b->write((a & ~7u) + 4, static_cast<uint32_t>(v), 4);
    };
    return h;
  }

  std::vector<uint64_t> rom_;
  std::vector<uint64_t> ram_;
  std::vector<uint8_t> nand_;
  std::unique_ptr<Sh3Cpu> cpu_;
  uint8_t nand_mode_ = 0;
  std::vector<uint8_t> nand_input_;
  uint8_t rtc_last_ = 0;
  uint32_t nand_cycles_ = 0, nand_column_ = 0, nand_row_ = 0;
  uint8_t sound_latch_ = 0;
  uint8_t config_last_ = 0, config_byte_ = 0;
  uint32_t list_address_ = 0;
};

// Boots until the program reports that it runs (it then waits for the first vblank).
void boot(Bench& bench) {
  // Allows at most 40 slices of a million cycles, so a program that hangs fails the assertion
  // below instead of blocking the test.
  for (int slice = 0; slice < 40 && bench.status(CART_ST_STAGE) != CART_STAGE_RUNNING; ++slice)
    bench.run(1'000'000);
  // A failed ASSERT leaves this helper but not its caller, which is why the tests wrap boot() in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(bench.status(CART_ST_STAGE), static_cast<uint32_t>(CART_STAGE_RUNNING));
  ASSERT_EQ(bench.status(CART_ST_FAULT), 0u);
}

TEST(CartridgeProgram, BootStreamsTheConfigurationAndUploadsEverySpriteFromNand) {
  Bench bench(0);
  ASSERT_NO_FATAL_FAILURE(boot(bench));
  // The four bytes of kId in nand_read(), joined with the first one on top.
  EXPECT_EQ(bench.status(CART_ST_NAND_ID), 0xECF10015u);
  // 2323240 bits are exactly 290405 bytes, so no partial byte is missing from the sum.
  EXPECT_EQ(bench.config_bits, 2323240u);
  EXPECT_EQ(bench.config_sum, 62) << "configuration revision 1";

  const std::vector<uint8_t> nand = cart::nand_image();
  // Boot kicks one list per sprite, in sprite order, and nothing else before the first vblank.
  ASSERT_EQ(bench.lists.size(), static_cast<size_t>(CART_SPRITE_COUNT));
  for (int s = 0; s < CART_SPRITE_COUNT; ++s) {
    ASSERT_EQ(bench.lists[s].uploads.size(), 1u) << "sprite " << s;
    const Upload& u = bench.lists[s].uploads[0];
    // A sprite's header entry begins with its first page number, high byte first.
    const size_t entry = CART_HEADER_SPRITES_AT + CART_HEADER_SPRITE_BYTES * s;
    const uint32_t page = uint32_t{nand[entry]} << 8 | nand[entry + 1];
    EXPECT_EQ(u.x, CART_SHEET_X + 128u * s);
    EXPECT_EQ(u.y, CART_SHEET_Y);
    for (uint32_t i = 0; i < u.pixels.size(); ++i) {
      // Pixel i lies 2 * i bytes into the sprite's data. The quotient picks the page and the
      // remainder the place in its data area, so bytes beyond the data area of a page are skipped.
      const size_t at = (page + 2 * i / CART_NAND_PAGE_DATA) * CART_NAND_PAGE_SIZE + 2 * i % CART_NAND_PAGE_DATA;
      ASSERT_EQ(u.pixels[i], nand[at] << 8 | nand[at + 1]) << "sprite " << s << " pixel " << i;
    }
  }

  // The chime on channel 0 and the looping bass sequence on sequencer 0.
  const auto& w = bench.sound_writes;
  EXPECT_NE(std::find(w.begin(), w.end(), std::pair<uint8_t, uint8_t>{0x43, 2}), w.end());
  EXPECT_NE(std::find(w.begin(), w.end(), std::pair<uint8_t, uint8_t>{0x81, 3}), w.end());
}

TEST(CartridgeProgram, EachVblankBuildsOneFrameAndP1RightMovesShipOne) {
  Bench bench(1);
  ASSERT_NO_FATAL_FAILURE(boot(bench));
  const size_t boot_lists = bench.lists.size();
  // The port is active low: clearing bit 3 gives 0xF7, which holds right and leaves the other
  // inputs released.
  bench.port_d = 0xFF & ~0x08;  // P1 right held
  constexpr int kFrames = 4;
  for (int f = 0; f < kFrames; ++f) bench.frame();
  EXPECT_EQ(bench.status(CART_ST_FRAME), static_cast<uint32_t>(kFrames));
  EXPECT_EQ(bench.status(CART_ST_VBLANKS), static_cast<uint32_t>(kFrames));
  ASSERT_EQ(bench.lists.size(), boot_lists + kFrames);
  // The ship starts at x = 64 and moves 2 pixels a frame, so four frames bring it to 72, while y
  // stays at 160.
  EXPECT_EQ(bench.status(CART_ST_P1_X), 64u + 2 * kFrames);
  EXPECT_EQ(bench.status(CART_ST_P1_Y), 160u);

  // The last frame (F = 3, scroll s = 4) shows buffer 0 as frame 2 drew it (s = 3) and draws
  // into buffer 1.
  EXPECT_EQ(bench.display_x, 64u + 3);
  EXPECT_EQ(bench.display_y, 64u + (3 >> 1));
  const int sx = 4, sy = 2;
  const KickedList& list = bench.lists.back();
  EXPECT_EQ(list.uploads.size(), 1u) << "the animated tile";
  EXPECT_EQ(list.clips, 2);
  // Buffer 1 lies 1024 pixels to the right of buffer 0, so the origin is x = 64 + 1024 + 4 = 1092
  // and y = 64 + 2 = 66.
  const int ox = 64 + 1024 + sx, oy = 64 + sy;
  const uint32_t ship1_x = CART_SHEET_X + 128 * CART_SPRITE_SHIP1;
  // Looks for the ship by its sheet column and exact position, 1092 + 64 + 8 = 1164, so the order
  // of the draws does not matter.
  const auto ship = std::find_if(list.draws.begin(), list.draws.end(), [&](const Draw& d) {
    return d.src_x() == ship1_x && d.dst_x() == ox + 64 + 2 * kFrames;
  });
  ASSERT_NE(ship, list.draws.end());
  EXPECT_EQ(ship->dst_y(), oy + 160);
  EXPECT_EQ(ship->words[0] & 0x0F00u, 0x0100u) << "transparent, facing right";
}

// Joins count bits, first one highest: 1, 0, 1, 0 gives 10. The caller must make sure that from +
// count stays within bits.
uint32_t bits_value(const std::vector<int>& bits, size_t from, size_t count) {
  uint32_t value = 0;
  for (size_t i = from; i < from + count; ++i) value = value << 1 | static_cast<uint32_t>(bits[i]);
  return value;
}

TEST(CartridgeProgram, ButtonAErasesAndProgramsTheSaveBlockAndWritesTheEepromWords) {
  Bench bench(2);
  ASSERT_NO_FATAL_FAILURE(boot(bench));
  // One frame with the button up comes first, so that the press is a change. The transactions so
  // far are then counted, to leave them out of the check below.
  bench.frame();
  const size_t rtc_before = bench.rtc_transactions.size();
  bench.port_d = 0xFF & ~0x10;  // button A
  bench.frame();
  bench.frame();  // still held: no second save
  EXPECT_EQ(bench.status(CART_ST_SAVE_COUNT), 1u);

  // An erase names its block by the row of the block's first page, and the save goes into that
  // same page.
  const uint32_t page = CART_SAVE_BLOCK * CART_NAND_PAGES_PER_BLOCK;
  EXPECT_EQ(bench.erased_rows, std::vector<uint32_t>{page});
  ASSERT_EQ(bench.programmed.count(page), 1u);
  EXPECT_EQ(bench.programmed[page], cart::save_page(1));

  // Three EEPROM writes (command 0010, 12 address bits naming the word, 16 data bits), then
  // the read-back of the count (command 1010).
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (size_t t = rtc_before; t < bench.rtc_transactions.size(); ++t) {
    const std::vector<int>& bits = bench.rtc_transactions[t];
    ASSERT_GE(bits.size(), 4u);
    if (bits_value(bits, 0, 4) != 0x2) continue;
    ASSERT_EQ(bits.size(), 4u + 12 + 16);
    // The lowest of the 12 address bits is dropped to get the word number, so an address of 2
    // means word 1.
    writes.emplace_back(bits_value(bits, 4, 12) >> 1, bits_value(bits, 16, 16));
  }
  // The vectors are compared in order, so the sequence of the writes is checked too. 0xFFFE is the
  // 16-bit complement of the count 1.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {CART_EEPROM_MAGIC_WORD, CART_EEPROM_MAGIC}, {CART_EEPROM_COUNT_WORD, 1}, {CART_EEPROM_CHECK_WORD, 0xFFFE}};
  EXPECT_EQ(writes, expected);
}

}  // namespace
