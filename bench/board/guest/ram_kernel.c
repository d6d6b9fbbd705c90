/* A load/store-heavy loop over main RAM with table reads from program ROM: bytes, words and
   longs, the mix a game's list building and sprite bookkeeping produce. Runs forever. */
#define WORDS ((unsigned int*)0x8C100000)
#define HALVES ((unsigned short*)0x8C180000)
#define BYTES ((unsigned char*)0x8C1C0000)
#define ROM_TABLE ((const unsigned int*)0x80001000)

int main(void) {
  unsigned int i, round = 0;
  for (;;) {
    for (i = 0; i < 4096; ++i) {
      unsigned int v = WORDS[i] + HALVES[i & 1023] + BYTES[i & 255] + ROM_TABLE[i & 511];
      WORDS[i] = v ^ round;
      HALVES[(i + 1) & 1023] = (unsigned short)v;
      BYTES[(i + 3) & 255] = (unsigned char)(v >> 8);
    }
    ++round;
  }
}
