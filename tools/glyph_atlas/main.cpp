// glyph_atlas: renders the interface typeface into the embedded coverage atlas and its metrics table,
// written as a C++ source file for ui/.
//
// Layout: 191 characters (32..126, then 160..255) in code-point order, each in a cell 58 pixels tall
// with the baseline 2 pixels below the ascender. A cell spans the rounded advance plus 2 pixels on
// each side, widened where the ink overhangs the advance; its x offset is where the cell's left edge
// sits relative to the pen. Cells fill rows of 1024 pixels left to right and wrap when the next cell
// would pass the right edge.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kDesignSize = 44;
constexpr int kAtlasWidth = 1024;
constexpr int kCellHeight = 58;
constexpr int kRows = 6;
constexpr int kAtlasHeight = kCellHeight * kRows;
constexpr int kPadding = 2;
constexpr int kGlyphCount = 191;

uint32_t code_point_of(int entry) { return entry < 95 ? entry + 32 : entry + 65; }

struct Options {
  std::string font;
  std::string out;
  int weight = 0;  // 0: the font's default instance
};

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--font")) {
      o.font = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--out")) {
      o.out = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--weight")) {
      o.weight = std::atoi(argv[i + 1]);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !o.font.empty() && !o.out.empty();
}

// Picks the weight on a variable font; the atlas's metrics were tuned against one weight, so a font
// without a weight axis is refused rather than silently rendered at its default.
bool set_weight(FT_Library lib, FT_Face face, int weight) {
  if (weight == 0) return true;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm)) return false;
  std::vector<FT_Fixed> coords(mm->num_axis);
  bool found = false;
  for (FT_UInt i = 0; i < mm->num_axis; ++i) {
    coords[i] = mm->axis[i].def;
    if (mm->axis[i].tag == FT_MAKE_TAG('w', 'g', 'h', 't')) {
      coords[i] = static_cast<FT_Fixed>(weight) << 16;
      found = true;
    }
  }
  FT_Done_MM_Var(lib, mm);
  return found && !FT_Set_Var_Design_Coordinates(face, static_cast<FT_UInt>(coords.size()), coords.data());
}

void put_u16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}

void write_bytes(std::ostringstream& s, const char* name, const std::vector<uint8_t>& bytes) {
  s << "const uint8_t " << name << "[" << bytes.size() << "] = {\n";
  for (size_t i = 0; i < bytes.size(); ++i) {
    char item[8];
    std::snprintf(item, sizeof item, "0x%02x,", bytes[i]);
    s << (i % 16 == 0 ? "    " : " ") << item;
    if (i % 16 == 15 || i + 1 == bytes.size()) s << "\n";
  }
  s << "};\n";
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_options(argc, argv, o)) {
    std::fprintf(stderr, "usage: %s --font <file> [--weight <wght>] --out <font_atlas_data.cpp>\n", argv[0]);
    return 2;
  }
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, o.font.c_str(), 0, &face)) {
    std::fprintf(stderr, "glyph_atlas: cannot open %s\n", o.font.c_str());
    return 1;
  }
  if (!set_weight(lib, face, o.weight)) {
    std::fprintf(stderr, "glyph_atlas: %s has no weight axis to set to %d\n", o.font.c_str(), o.weight);
    return 1;
  }
  FT_Set_Pixel_Sizes(face, 0, kDesignSize);
  const int baseline =
      kPadding + static_cast<int>(std::lround(static_cast<double>(face->ascender) * kDesignSize / face->units_per_EM));

  std::vector<uint8_t> image(static_cast<size_t>(kAtlasWidth) * kAtlasHeight, 0);
  std::vector<uint8_t> table;
  int pen_x = 0, row = 0, min_offset = 0, max_offset = -1000, clipped = 0;
  for (int entry = 0; entry < kGlyphCount; ++entry) {
    const uint32_t cp = code_point_of(entry);
    // Unhinted, so that the advances keep their fractions and scale smoothly to every UI size.
    if (!FT_Get_Char_Index(face, cp) || FT_Load_Char(face, cp, FT_LOAD_NO_HINTING | FT_LOAD_RENDER)) {
      std::fprintf(stderr, "glyph_atlas: no glyph for U+%04X\n", cp);
      return 1;
    }
    const FT_GlyphSlot g = face->glyph;
    const double advance = g->advance.x / 64.0;
    const int ink_left = g->bitmap_left;
    const int ink_right = g->bitmap_left + static_cast<int>(g->bitmap.width);
    const int left = std::min(0, g->bitmap.width ? ink_left : 0) - kPadding;
    const int right = std::max(static_cast<int>(std::lround(advance)), g->bitmap.width ? ink_right : 0) + kPadding;
    const int width = right - left;
    if (pen_x + width > kAtlasWidth) {
      pen_x = 0;
      ++row;
    }
    if (row >= kRows) {
      std::fprintf(stderr, "glyph_atlas: the glyphs need more than %d rows\n", kRows);
      return 1;
    }
    const int cell_y = row * kCellHeight;
    for (unsigned r = 0; r < g->bitmap.rows; ++r) {
      for (unsigned c = 0; c < g->bitmap.width; ++c) {
        const uint8_t v = g->bitmap.buffer[static_cast<ptrdiff_t>(r) * g->bitmap.pitch + c];
        const int x = ink_left - left + static_cast<int>(c);
        const int y = baseline - g->bitmap_top + static_cast<int>(r);
        if (y < 0 || y >= kCellHeight) {
          clipped += v != 0;
          continue;
        }
        image[static_cast<size_t>(cell_y + y) * kAtlasWidth + pen_x + x] = v;
      }
    }
    put_u16(table, pen_x);
    put_u16(table, cell_y);
    put_u16(table, width);
    put_u16(table, kCellHeight);
    const float advance_f = static_cast<float>(advance);
    uint32_t bits;
    std::memcpy(&bits, &advance_f, 4);
    put_u16(table, bits & 0xFFFF);
    put_u16(table, bits >> 16);
    put_u16(table, static_cast<uint16_t>(static_cast<int16_t>(left)));
    put_u16(table, 0);
    min_offset = std::min(min_offset, left);
    max_offset = std::max(max_offset, left);
    pen_x += width;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  uLongf packed_size = compressBound(image.size());
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, image.data(), image.size(), Z_BEST_COMPRESSION) != Z_OK) {
    std::fprintf(stderr, "glyph_atlas: compression failed\n");
    return 1;
  }
  packed.resize(packed_size);

  std::ostringstream s;
  s << "// Generated by tools/glyph_atlas from " << base_name(o.font);
  if (o.weight) s << " at weight " << o.weight;
  s << ", " << kDesignSize << " pixels: do not edit.\n"
    << "// Rebuild with the regenerate_font_atlas target.\n"
    << "#include \"ui/font_atlas_data.h\"\n\nnamespace vx4k {\nnamespace {\n\n";
  write_bytes(s, "kCompressedAtlas", packed);
  s << "\n";
  write_bytes(s, "kMetricsTable", table);
  s << "\n}  // namespace\n\n"
    << "std::span<const uint8_t> font_atlas_compressed() { return kCompressedAtlas; }\n"
    << "std::span<const uint8_t, kFontMetricsTableBytes> font_metrics_table() { return kMetricsTable; }\n\n"
    << "}  // namespace vx4k\n";
  std::ofstream out(o.out, std::ios::binary);
  out << s.str();
  if (!out) {
    std::fprintf(stderr, "glyph_atlas: cannot write %s\n", o.out.c_str());
    return 1;
  }
  std::printf("%d glyphs in %d rows, x offsets %d..%d, %d clipped pixels, %zu bytes compressed\n", kGlyphCount, row + 1,
              min_offset, max_offset, clipped, packed.size());
  return 0;
}
