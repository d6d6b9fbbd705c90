#include "blitter/list_plan.h"

#include <algorithm>
#include <array>
#include <optional>

#include "blitter/command_list.h"
#include "blitter/draw_sprite.h"

namespace vx4k {

namespace {

/// Inclusive pixel bounds inside video RAM.
struct Rect {
  int x0, y0, x1, y1;
};

/// Which 32 x 32-pixel tiles of video RAM a segment reads or writes. Coarse on purpose: the
/// test must cost next to nothing per command, and sprite sheets and the picture drawn from
/// them lie in different tiles.
class TileSet {
 public:
  void add(const Rect& r) {
    for_words(r, [this](size_t i, uint64_t bits) {
      bits_[i] |= bits;
      return false;
    });
    first_ = std::min(first_, r.y0 >> 5);
    last_ = std::max(last_, r.y1 >> 5);
  }
  bool meets(const Rect& r) const {
    return for_words(r, [this](size_t i, uint64_t bits) { return (bits_[i] & bits) != 0; });
  }
  void clear() {
    if (first_ <= last_) std::fill(bits_.begin() + first_ * kWords, bits_.begin() + (last_ + 1) * kWords, 0);
    first_ = kRows;
    last_ = -1;
  }

 private:
  static constexpr int kRows = kVramHeight / 32, kWords = kVramWidth / 32 / 64;

  /// Calls f(word index, tile bits) for the tiles of `r`, word by word, until f returns true.
  template <class F>
  static bool for_words(const Rect& r, F&& f) {
    const int c0 = r.x0 >> 5, c1 = r.x1 >> 5;
    for (int row = r.y0 >> 5; row <= r.y1 >> 5; ++row)
      for (int w = c0 >> 6; w <= c1 >> 6; ++w) {
        const int lo = std::max(c0 - 64 * w, 0), hi = std::min(c1 - 64 * w, 63);
        if (f(size_t(row * kWords + w), (~uint64_t{0} >> (63 - hi)) & (~uint64_t{0} << lo))) return true;
      }
    return false;
  }

  std::array<uint64_t, size_t{kRows} * kWords> bits_{};
  int first_ = kRows, last_ = -1;
};

/// Pixels written per video RAM row, as differences between neighbouring rows.
class RowWork {
 public:
  void add(int y0, int y1, int64_t width) {
    steps_[size_t(y0)] += width;
    steps_[size_t(y1) + 1] -= width;
    first_ = std::min(first_, y0);
    last_ = std::max(last_, y1 + 1);
  }
  /// `n` bands with about the same number of pixels each.
  std::vector<RowBand> bands(int n) const {
    int64_t width = 0;
    uint64_t total = 0;
    for (int y = first_; y < last_; ++y) total += uint64_t(width += steps_[size_t(y)]);
    std::vector<RowBand> out;
    width = 0;
    uint64_t done = 0;
    int start = 0;
    for (int y = first_; y < last_ && int(out.size()) < n - 1; ++y) {
      width += steps_[size_t(y)];
      done += uint64_t(width);
      if (done * uint64_t(n) >= total * (out.size() + 1)) {
        out.push_back({start, y + 1});
        start = y + 1;
      }
    }
    while (int(out.size()) < n - 1) out.push_back({start, start});
    out.push_back({start, kVramHeight});
    return out;
  }
  void clear() {
    if (first_ <= last_) std::fill(steps_.begin() + first_, steps_.begin() + last_ + 1, 0);
    first_ = kVramHeight;
    last_ = -1;
  }

 private:
  std::vector<int64_t> steps_ = std::vector<int64_t>(kVramHeight + 1);
  int first_ = kVramHeight, last_ = -1;
};

/// What one command reads from and writes to video RAM.
struct Footprint {
  Rect reads[2];  // a source may wrap from the last row to the first
  int read_count = 0;
  std::optional<Rect> write;
  uint64_t pixels = 0;
};

Footprint draw_footprint(const uint16_t (&words)[10], const ClipRect& clip) {
  Footprint f;
  const DrawCommand c = decode_draw(words, clip, nullptr, nullptr);
  const DrawJob& j = c.job;
  DrawSpan s;
  if (!clip_span(j, s)) return f;
  const int rows = s.rows_end - s.first_row;
  f.write =
      Rect{j.dst_x + s.first_col, j.dst_y + s.first_row, j.dst_x + s.first_col + s.count - 1, j.dst_y + s.rows_end - 1};
  f.pixels = uint64_t(rows) * uint64_t(s.count);
  const int sx = c.flip_x ? j.src_x + j.width - s.first_col - s.count : j.src_x + s.first_col;
  const int sy = (j.flip_y ? j.src_y + j.height - s.rows_end : j.src_y + s.first_row) & (kVramHeight - 1);
  const int below = std::min(rows, kVramHeight - sy);
  f.reads[f.read_count++] = Rect{sx, sy, sx + s.count - 1, sy + below - 1};
  if (below < rows) f.reads[f.read_count++] = Rect{sx, 0, sx + s.count - 1, rows - below - 1};
  return f;
}

Footprint upload_footprint(const UploadHeader& u) {
  Footprint f;
  const int y0 = int(u.y);
  // Rows that run past the last column continue in the next row; data past the last row is
  // dropped.
  const bool wraps = u.x + u.width > uint32_t(kVramWidth);
  const int y1 = std::min(int(u.y + u.height) - (wraps ? 0 : 1), kVramHeight - 1);
  f.write = wraps ? Rect{0, y0, kVramWidth - 1, y1} : Rect{int(u.x), y0, int(u.x + u.width) - 1, y1};
  f.pixels = uint64_t(u.width) * u.height;
  return f;
}

bool meet(const Rect& a, const Rect& b) { return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1; }

class Planner {
 public:
  Planner(ClipRect window, int threads) : window_(window), clip_(window), threads_(threads) {}

  void at(uint32_t addr) { addr_ = addr; }
  void draw(const uint16_t (&words)[10]) { add(draw_footprint(words, clip_)); }
  void upload(const UploadHeader& u) { add(upload_footprint(u)); }
  void set_clip(uint16_t arg) {
    take_command();
    clip_ = arg ? window_ : kFullClip;
  }

  ListPlan finish() {
    close();
    return {std::move(segments_), clip_};
  }

 private:
  void add(const Footprint& f) {
    bool reads_own_write = false, conflict = false;
    for (int k = 0; k < f.read_count; ++k) {
      reads_own_write = reads_own_write || (f.write && meet(f.reads[k], *f.write));
      conflict = conflict || writes_.meets(f.reads[k]);
    }
    conflict = conflict || (f.write && reads_.meets(*f.write));
    if (conflict || reads_own_write) close();
    take_command();
    if (reads_own_write) {
      // Only the in-order walk of one thread gives what this command reads.
      pixels_ = 0;
      close();
      return;
    }
    for (int k = 0; k < f.read_count; ++k) reads_.add(f.reads[k]);
    if (f.write) {
      writes_.add(*f.write);
      rows_.add(f.write->y0, f.write->y1, f.write->x1 - f.write->x0 + 1);
    }
    pixels_ += f.pixels;
  }

  void take_command() {
    if (commands_ == 0) {
      start_addr_ = addr_;
      start_clip_ = clip_;
    }
    ++commands_;
  }

  /// Ends the current segment; one that a single thread draws joins a previous such segment.
  void close() {
    if (commands_ > 0) {
      const bool banded = threads_ > 1 && pixels_ >= kMinBandedPixels;
      if (!banded && !segments_.empty() && segments_.back().bands.empty())
        segments_.back().commands += commands_;
      else
        segments_.push_back(
            {start_addr_, commands_, start_clip_, banded ? rows_.bands(threads_) : std::vector<RowBand>{}});
    }
    commands_ = 0;
    pixels_ = 0;
    reads_.clear();
    writes_.clear();
    rows_.clear();
  }

  ClipRect window_, clip_;
  int threads_;
  uint32_t addr_ = 0;
  std::vector<ListSegment> segments_;
  // The segment being gathered.
  uint32_t start_addr_ = 0, commands_ = 0;
  ClipRect start_clip_{};
  uint64_t pixels_ = 0;
  TileSet reads_, writes_;
  RowWork rows_;
};

}  // namespace

ListPlan plan_list(const uint16_t* list_ram, uint32_t addr, ClipRect window, int threads) {
  Planner planner(window, threads);
  walk_list(
      addr, [list_ram](uint32_t a) { return image_word(list_ram, a); }, planner);
  return planner.finish();
}

}  // namespace vx4k
