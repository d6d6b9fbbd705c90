/*
 * Packs an adapter's state blob into one little-endian byte buffer and takes such a buffer apart
 * again. Writing goes in two steps over the same vector: the head with its thumbnail first, then
 * the payload length, the blob and a CRC over all bytes before it. Reading checks before it trusts
 * an offset: minimum size, magic, CRC, version, owner, fingerprint, thumbnail bounds, exact total
 * size, and last the adapter's own check. The reader copies no payload; it reports where the blob
 * lies in the caller's buffer.
 */
#include "persist/state_container.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/crc32.h"
#include "base/little_endian.h"
#include "frontend/log.h"

namespace vx4k {

namespace {

constexpr char kMagic[8] = {'F', 'E', 'S', 'T', 'A', 'T', 'E', '1'};


uint32_t crc_of(const uint8_t* data, size_t size) {
  return crc32_of(data, size);
}

// The field holds at most 31 characters and always a terminating NUL.
void put_text_field(uint8_t* field, const char* text) {
  std::snprintf(reinterpret_cast<char*>(field), 32, "%s", text ? text : "");
}

// Stops at `width` when no NUL is found, so a completely filled field is never read past its end.
std::string text_field(const uint8_t* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n]) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

// Offsets of the fields that moved between container versions.
struct Layout {
  size_t id_width, fingerprint, saved_at, frame_count, thumb_size, thumbnail;
};
constexpr Layout kLayoutV1 = {16, 60, 64, 72, 76, 80};
// Version 2 widened the id from 16 to 32 bytes, which shifts each later offset by 16. Magic,
// version and the start of the id stay at 0, 8 and 12 in both.
constexpr Layout kLayoutV2 = {32, 76, 80, 88, 92, 96};

}  // namespace

std::vector<uint8_t> container_head(const Adapter& adapter, const uint32_t* picture, uint32_t frame_count,
                                    int64_t saved_at) {
  size_t tw = adapter.width >= 2 && adapter.height >= 2 ? static_cast<size_t>(adapter.width / 2) : 0;
  size_t th = tw ? static_cast<size_t>(adapter.height / 2) : 0;
  std::vector<uint8_t> head(96 + 2 * tw * th, 0);
  uint8_t* p = head.data();
  std::memcpy(p, kMagic, 8);
  store_le32(p + 8, kStateContainerVersion);
  put_text_field(p + 12, adapter.id);
  put_text_field(p + 44, adapter.core_version);
  store_le32(p + 76, adapter.fingerprint ? adapter.fingerprint() : 0);
  store_le32(p + 80, static_cast<uint32_t>(saved_at));
  // The cast to unsigned comes before the shift, so a negative time splits into two plain halves
  // that load_le64 joins again.
  store_le32(p + 84, static_cast<uint32_t>(static_cast<uint64_t>(saved_at) >> 32));
  store_le32(p + 88, frame_count);
  store_le16(p + 92, static_cast<uint16_t>(tw));
  store_le16(p + 94, static_cast<uint16_t>(th));
  uint8_t* thumb = p + 96;
  for (size_t y = 0; y < th; ++y) {
    for (size_t x = 0; x < tw; ++x) {
      // Takes the top-left pixel of each 2x2 block without averaging. At width 320, thumbnail
      // pixel (3, 2) comes from picture[4 * 320 + 6].
      store_le16(thumb + 2 * (y * tw + x), rgb565(picture[(2 * y) * static_cast<size_t>(adapter.width) + 2 * x]));
    }
  }
  return head;
}

void complete_container(std::vector<uint8_t>& head, const void* blob, size_t length) {
  const size_t at = head.size();
  head.resize(at + 4 + length + 4);
  // Taken after the resize, which may move the buffer; only the offset `at` survives it.
  uint8_t* after = head.data() + at;
  store_le32(after, static_cast<uint32_t>(length));
  if (length) std::memcpy(after + 4, blob, length);
  // Has to be the last store, since it covers the header, thumbnail, length and blob written
  // before it.
  store_le32(after + 4 + length, crc_of(head.data(), head.size() - 4));
}

bool write_state_container(const Adapter& adapter, const uint32_t* picture, uint32_t frame_count, int64_t saved_at,
                           std::vector<uint8_t>& out) {
  if (!adapter.save_state) return false;
  size_t length = 0;
  // Owned from here on, so that the blob goes back to the C heap on every way out.
  std::unique_ptr<void, decltype(&std::free)> blob(adapter.save_state(&length), &std::free);
  if (!blob) return false;
  try {
    std::vector<uint8_t> file = container_head(adapter, picture, frame_count, saved_at);
    complete_container(file, blob.get(), length);
    // Reached only when both steps succeeded, so running out of memory leaves `out` as it was.
    out = std::move(file);
  } catch (const std::bad_alloc&) {
    log_line("save state not written: out of memory");
    return false;
  }
  return true;
}

bool read_state_container(const uint8_t* data, size_t size, const Adapter& adapter, const FrontendApp* app,
                          StateInfo* info, ContainerPayload& payload, char* error, size_t capacity) {
  auto fail = [&](const char* format, auto... args) {
    if (error && capacity) std::snprintf(error, capacity, format, args...);
    return false;
  };
  // 88 is the smallest version 1 file: 80 header bytes, a 4-byte length and the 4-byte CRC. It
  // also keeps `size - 4` below from wrapping.
  if (size < 88) return fail("file is truncated");
  if (std::memcmp(data, kMagic, 8) != 0) return fail("not a save state");
  if (crc_of(data, size - 4) != load_le32(data + size - 4)) return fail("file is damaged (checksum mismatch)");
  uint32_t version = load_le32(data + 8);
  if (version != 1 && version != 2) return fail("unsupported container version %u", version);
  if (version == 2 && size < 104) return fail("file is truncated");
  const Layout& layout = version == 1 ? kLayoutV1 : kLayoutV2;

  std::string stored_id = text_field(data + 12, layout.id_width);
  if (stored_id != (adapter.id ? adapter.id : "")) {
    std::string owner = stored_id;
    for (int i = 0; app && i < app->adapter_count; ++i) {
      const Adapter& other = app->adapters[i];
      if (other.id && other.title && stored_id == other.id) owner = other.title;
    }
    return fail("state belongs to another game or version (%s)", owner.c_str());
  }
  if (adapter.fingerprint && load_le32(data + layout.fingerprint) != adapter.fingerprint()) {
    return fail("state was made with a different ROM revision");
  }

  uint64_t tw = load_le16(data + layout.thumb_size), th = load_le16(data + layout.thumb_size + 2);
  uint64_t thumb_end = layout.thumbnail + 2 * tw * th;
  // The last test keeps the length field in front of the CRC, so it can be read at `thumb_end`.
  if (tw < 1 || tw > 1024 || th < 1 || th > 1024 || size - 4 < thumb_end + 4) {
    return fail("file is damaged (thumbnail)");
  }
  // These fields are set before the last checks, so a false return can leave them filled in.
  if (info) {
    info->saved_at = static_cast<int64_t>(load_le64(data + layout.saved_at));
    info->frame_count = load_le32(data + layout.frame_count);
    info->thumbnail_width = static_cast<int>(tw);
    info->thumbnail_height = static_cast<int>(th);
  }
  uint32_t length = load_le32(data + thumb_end);
  // The sum is 64-bit and cannot wrap. In version 2, a 160x120 thumbnail ends at 38496, so a
  // 1000-byte blob needs exactly 39504 bytes.
  if (size != thumb_end + length + 8) return fail("file is damaged (size mismatch)");
  if (info) {
    try {
      info->thumbnail.resize(tw * th);
    } catch (const std::bad_alloc&) {
      return fail("out of memory");
    }
    for (size_t i = 0; i < tw * th; ++i) info->thumbnail[i] = load_le16(data + layout.thumbnail + 2 * i);
  }
  payload.offset = thumb_end + 4;
  payload.length = length;
  if (adapter.check_state && !adapter.check_state(data + payload.offset, length, error, capacity)) return false;
  return true;
}

}  // namespace vx4k
