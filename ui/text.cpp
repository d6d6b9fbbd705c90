/*
 * Decodes UTF-8, measures it with glyph advances and makes it fit a pixel width by wrapping,
 * shrinking or shortening. Measuring, wrapping and shortening all step through next_code_point, so
 * a cut falls between characters rather than inside one. Glyph metrics are unpacked from a byte
 * table when FontMetrics is built, and the fitting functions take that object for their widths.
 * Separately, the compressed atlas image is inflated and accepted at its exact size.
 */
#include "ui/text.h"

#include <zlib.h>

#include <bit>

namespace vx4k {

namespace {

constexpr std::string_view kEllipsis = "...";
// The question mark's entry stands in for every character the atlas lacks.
constexpr int kMissingGlyphEntry = '?' - 32;
// Wrapping looks at most this much of a line at a time, as the drawing buffers always did.
constexpr size_t kMaxWrapSegment = 255;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_break(char c) { return is_blank(c) || c == '/' || c == '\\'; }

unsigned read_u16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// The longest prefix of `text` of at most `limit` bytes that does not split a character.
size_t whole_characters_within(std::string_view text, size_t limit) {
  size_t end = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    next_code_point(text, pos);
    // With a limit of 255, a two-byte character starting at byte 254 ends at 256, so the result
    // stays at 254.
    if (pos > limit) break;
    end = pos;
  }
  return end;
}

}  // namespace

// Needs pos below text.size(). Each call consumes at least one byte, even on bad input, which is
// what makes the callers' loops end. The bytes C3 A9 give 3, then 3 << 6 | 0x29, which is 0xE9.
uint32_t next_code_point(std::string_view text, size_t& pos) {
  const uint8_t lead = static_cast<uint8_t>(text[pos++]);
  if (lead < 0x80) return lead;
  if (lead < 0xC0) return kInvalidCodePoint;
  int follow;
  uint32_t cp;
  if (lead < 0xE0) {
    follow = 1;
    cp = lead & 0x1F;
  } else if (lead < 0xF0) {
    follow = 2;
    cp = lead & 0x0F;
  } else {
    follow = 3;
    cp = lead & 0x07;
  }
  for (int i = 0; i < follow; ++i) {
    // The offending byte is left unread, so a letter after a truncated sequence still decodes as
    // itself.
    if (pos >= text.size() || (static_cast<uint8_t>(text[pos]) & 0xC0) != 0x80) return kInvalidCodePoint;
    cp = cp << 6 | (static_cast<uint8_t>(text[pos++]) & 0x3F);
  }
  return cp;
}

std::vector<size_t> character_starts(std::string_view text) {
  std::vector<size_t> starts;
  size_t pos = 0;
  while (pos < text.size()) {
    starts.push_back(pos);
    next_code_point(text, pos);
  }
  return starts;
}

int aligned_start(int x, int width, Align align) {
  switch (align) {
    case Align::centre: return x - width / 2;
    case Align::right: return x - width;
    case Align::left: break;
  }
  return x;
}

int line_height(int size) {
  return static_cast<int>(size / static_cast<double>(kFontDesignSize) * kGlyphCellHeight + 0.5);
}

FontMetrics::FontMetrics(std::span<const uint8_t, kFontMetricsTableBytes> table) {
  for (int i = 0; i < kGlyphCount; ++i) {
    const uint8_t* r = table.data() + i * kGlyphRecordBytes;
    Glyph& g = glyphs_[i];
    g.atlas_x = static_cast<int>(read_u16(r));
    g.atlas_y = static_cast<int>(read_u16(r + 2));
    g.width = static_cast<int>(read_u16(r + 4));
    g.height = static_cast<int>(read_u16(r + 6));
    g.advance = std::bit_cast<float>(static_cast<uint32_t>(read_u16(r + 8) | read_u16(r + 10) << 16));
    // The cast makes the offset signed: 0xFFFF becomes -1.
    g.x_offset = static_cast<int16_t>(read_u16(r + 12));
  }
}

FontMetrics FontMetrics::embedded() { return FontMetrics(font_metrics_table()); }

const Glyph& FontMetrics::glyph(uint32_t code_point) const {
  if (code_point >= 32 && code_point <= 126) return glyphs_[code_point - 32];
  // The second range follows the first directly: 126 maps to entry 94 and 160 to entry 95.
  if (code_point >= 160 && code_point <= 255) return glyphs_[code_point - 65];
  return glyphs_[kMissingGlyphEntry];
}

// The sum stays unrounded in design-size units, so text_width rounds once for the whole text
// instead of per character.
double FontMetrics::advance_sum(std::string_view text) const {
  double sum = 0;
  size_t pos = 0;
  while (pos < text.size()) sum += glyph(next_code_point(text, pos)).advance;
  return sum;
}

int FontMetrics::text_width(std::string_view text, int size) const {
  return static_cast<int>(size / static_cast<double>(kFontDesignSize) * advance_sum(text) + 0.5);
}

// The lines are views into the text, which must outlive them. An empty line in the text yields an
// empty view, while a newline at the very end adds no further line.
std::vector<std::string_view> wrap_lines(const FontMetrics& metrics, std::string_view text, int max_width, int size) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t feed = text.find('\n', pos);
    const size_t segment_end = feed == std::string_view::npos ? text.size() : feed;
    size_t end = segment_end;
    if (end - pos > kMaxWrapSegment) end = pos + whole_characters_within(text.substr(pos), kMaxWrapSegment);
    while (pos < end && is_blank(text[pos])) ++pos;

    std::string_view line = text.substr(pos, end - pos);
    std::vector<size_t> starts = character_starts(line);
    // One character is kept however narrow the width; an empty line would leave pos where it is
    // and the outer loop would never end.
    while (starts.size() > 1 && metrics.text_width(line, size) > max_width) {
      size_t cut = starts.size() - 1;  // without a break: drop the last character
      // Searches backwards for a break and cuts before it. In "ab cd" the cut lands on the blank,
      // giving "ab", and the next round skips that blank. A slash is not skipped and opens the
      // next line.
      for (size_t i = starts.size(); i-- > 2;) {
        if (is_break(line[starts[i]])) {
          cut = i;
          break;
        }
      }
      line = line.substr(0, starts[cut]);
      starts.resize(cut);
    }
    lines.push_back(line);
    pos += line.size();
    if (pos == segment_end && feed != std::string_view::npos) ++pos;
  }
  return lines;
}

std::string shorten_end(const FontMetrics& metrics, std::string_view text, int width, int size) {
  if (text.size() <= 4 || metrics.text_width(text, size) <= width) return std::string(text);
  const std::vector<size_t> starts = character_starts(text);
  // Three characters make way for the three dots. The text is over 4 bytes and a character takes
  // at most 4, so starts[1] exists.
  size_t keep = starts.size() > 3 ? starts.size() - 3 : 1;
  std::string shortened = std::string(text.substr(0, starts[keep])) + std::string(kEllipsis);
  while (keep > 1 && metrics.text_width(shortened, size) > width) {
    --keep;
    shortened = std::string(text.substr(0, starts[keep])) + std::string(kEllipsis);
  }
  return shortened;
}

std::string shorten_start(const FontMetrics& metrics, std::string_view text, int width, int size) {
  if (metrics.text_width(text, size) <= width) return std::string(text);
  const std::vector<size_t> starts = character_starts(text);
  std::string shortened;
  // The last round drops every character and leaves just the dots, even if they are too wide.
  for (size_t drop = 1; drop <= starts.size(); ++drop) {
    const size_t from = drop < starts.size() ? starts[drop] : text.size();
    shortened = std::string(kEllipsis) + std::string(text.substr(from));
    if (metrics.text_width(shortened, size) <= width) break;
  }
  return shortened;
}

FittedText fit_text(const FontMetrics& metrics, std::string_view text, int width, int max_size, int min_size,
                    Shorten how) {
  int size = max_size;
  while (size > min_size && metrics.text_width(text, size) > width) --size;
  if (metrics.text_width(text, size) <= width) return {size, std::string(text)};
  const bool path = text.find_first_of("/\\") != std::string_view::npos;
  // Paths lose their start so that the file name at the end stays readable.
  if (how == Shorten::paths_at_start && path) return {size, shorten_start(metrics, text, width, size)};
  return {size, shorten_end(metrics, text, width, size)};
}

std::optional<std::vector<uint8_t>> inflate_font_atlas(std::span<const uint8_t> compressed) {
  std::vector<uint8_t> image(kFontAtlasBytes);
  uLongf size = image.size();
  // A stream that would give more than the atlas stops with Z_BUF_ERROR, one that gives less
  // returns a smaller size: both are refused.
  if (uncompress(image.data(), &size, compressed.data(), compressed.size()) != Z_OK || size != kFontAtlasBytes) {
    return std::nullopt;
  }
  return image;
}

}  // namespace vx4k
