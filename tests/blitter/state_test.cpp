/*
 * Checks the blitter's saved state by driving real display lists through a rig, serializing the
 * device and comparing bytes. A full save is a block of fields with a fixed size followed by a
 * video section, and several tests rely on that boundary to damage or extract the second part.
 * Small tests cover size, round trip, replacement and rejected input. The last one runs a long
 * chain of steps on one device and compares its video section with an independent scan after each
 * step, so the order of those steps matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "base/state_io.h"
#include "blitter_fixture.h"
#include "tests/support/scanned_state.h"

namespace vx4k {
namespace {

using test::BlitterRig;

// Size of a save made without video, and so the offset at which the video section starts in a full
// save. A change to the serialized fields has to change this number too, or the tests below will
// damage and compare the wrong bytes.
constexpr size_t kFieldBytes = 290'476;

/// A device with non-trivial registers, timing, configuration and pictures in two distant tiles.
void set_up(BlitterRig& rig) {
    rig.ram.at(0x400).upload(40, 50, 70, 3, [](int i) { return uint16_t(0x8000 | i); })
        .draw(0, 0, 0, 0, 5000, 5000, 4, 4)
        .upload(8000, 4090, 100, 1, [](int i) { return uint16_t(i * 7); })
        .clip(0)
        .end();
    rig.kick(0x400, 12, 34);
    rig.write(0x08, 0xDEADBEEF);
    rig.write(0x14, 0xFFFFFF00);
    rig.write(0x18, 77);
    // Each round writes a value without bit 0x10 and then the same value with it. Bit 0x20 is left
    // out when i is divisible by 3, so the writes run 0x08, 0x18, 0x28, 0x38, 0x28, 0x38 and then
    // repeat.
    for (int i = 0; i < 21; ++i) {
        rig.device->config_write(uint8_t(0x08 | (i % 3 ? 0x20 : 0)));
        rig.device->config_write(uint8_t(0x18 | (i % 3 ? 0x20 : 0)));
    }
}

std::vector<uint8_t> save(ep1c12_device& d, bool with_video) {
    StateWriter w;
    d.serialize(w, with_video);
    return w.take();
}

TEST(BlitterState, FieldsTakeTheirFixedSize) {
    BlitterRig rig;
    set_up(rig);
    EXPECT_EQ(save(*rig.device, false).size(), kFieldBytes);
}

TEST(BlitterState, SaveLoadSaveGivesTheSameBytes) {
    BlitterRig a;
    set_up(a);
    const std::vector<uint8_t> first = save(*a.device, true);
    BlitterRig b;
    StateReader r(first.data(), first.size());
    b.device->serialize(r, true);
    // No error and no bytes left over together show that the loader consumes exactly what the
    // writer produced.
    EXPECT_FALSE(r.error());
    EXPECT_EQ(r.remaining(), 0u);
    // A field that is written but not restored would keep its power-on value in b and differ here,
    // which is why set_up moves the state away from the defaults. The checks after this one look
    // at the device directly, because equal bytes cannot reveal state that was never written.
    EXPECT_EQ(save(*b.device, true), first);
    EXPECT_EQ(b.pixel(40 + 69, 52), a.pixel(40 + 69, 52));
    EXPECT_EQ(b.pixel(8099 - 8192 + 8192, 4090), a.pixel(8099, 4090));
    EXPECT_EQ(b.device->current_clip(), kFullClip);
    EXPECT_TRUE(b.device->is_busy());
    EXPECT_EQ(b.device->burst_byte_count(), a.device->burst_byte_count());
}

TEST(BlitterState, LoadReplacesTheWholePicture) {
    BlitterRig a;
    // The save of an untouched device holds no pictures, so loading it must clear tiles b has
    // drawn and not merely add stored ones.
    const std::vector<uint8_t> empty = save(*a.device, true);
    BlitterRig b;
    set_up(b);
    StateReader r(empty.data(), empty.size());
    b.device->serialize(r, true);
    EXPECT_FALSE(r.error());
    EXPECT_EQ(b.pixel(41, 50), 0u);
    EXPECT_EQ(b.device->fpga_config_revision(), -1);
}

TEST(BlitterState, DamagedVideoSectionsReportAnError) {
    BlitterRig a;
    set_up(a);
    const std::vector<uint8_t> good = save(*a.device, true);
    // The tile map takes one bit per tile. After it come an 8-byte uncompressed size, an 8-byte
    // compressed length and, from offset 16, the compressed data.
    const size_t raw_size_at = kFieldBytes + kTileCount / 8;
    auto load = [](std::vector<uint8_t> bytes) {
        BlitterRig b;
        StateReader r(bytes.data(), bytes.size());
        b.device->serialize(r, true);
        return r.error();
    };
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    EXPECT_TRUE(load(cut));
    std::vector<uint8_t> huge = good;
    huge[raw_size_at + 7] = 0x01;  // uncompressed size far above 128 MiB
    EXPECT_TRUE(load(huge));
    std::vector<uint8_t> garbled = good;
    // Starting at 16 leaves both sizes intact, so the failure has to come from the data itself.
    for (size_t i = raw_size_at + 16; i < garbled.size(); ++i) garbled[i] ^= 0x5A;
    EXPECT_TRUE(load(garbled));
    std::vector<uint8_t> extra_tile = good;
    // Byte 100 of the map covers tiles 800 to 807. The sizes and data stay as they were, so the
    // map no longer agrees with them.
    extra_tile[kFieldBytes + 100] |= 1;  // a tile the data does not hold
    EXPECT_TRUE(load(extra_tile));
    std::vector<uint8_t> long_data = good;
    long_data[raw_size_at + 15] = 0x7F;  // compressed length far beyond the blob
    EXPECT_TRUE(load(long_data));
}

// Saves find the stored tiles from what was written instead of reading all of video RAM: over
// draws, uploads of pictures and of zeros (which leave written tiles all zero again), uploads
// running past the right edge, power-ons, loads and rewinds, every full save must still hold
// exactly the tiles a scan finds.
TEST(BlitterState, FullSavesHoldExactlyTheTilesAScanFinds) {
    BlitterRig rig;
    ep1c12_device& d = *rig.device;
    std::vector<uint8_t> earlier;
    std::vector<uint32_t> baseline(kVramPixels);
    auto list = [&](const std::function<void(test::ListRam&)>& build) {
        build(rig.ram.at(0x1000));
        rig.ram.end();
        rig.kick(0x1000, 3000, 2000);
    };
    auto load = [&](const std::vector<uint8_t>& blob) {
        StateReader r(blob.data(), blob.size());
        d.serialize(r, true);
        EXPECT_FALSE(r.error());
    };
    // Later steps use what earlier ones leave behind: the loads need the blob from "keep", and the
    // rewind needs the baseline copy and the cleared dirty map.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"upload", [&] { list([](auto& l) { l.upload(40, 50, 70, 40, [](int i) { return uint16_t(0x8000 | i); }); }); }},
        {"draw under the window clip", [&] { list([](auto& l) { l.draw(0, 0, 40, 50, 2990, 1990, 60, 300); }); }},
        {"draw without clip", [&] { list([](auto& l) { l.clip(0).draw(0, 0, 40, 50, 8170, 4080, 64, 64); }); }},
        {"upload past the right edge", [&] { list([](auto& l) { l.upload(8180, 7, 40, 3, [](int i) { return uint16_t(i + 1); }); }); }},
        {"keep", [&] { d.wait_idle(); earlier = save(d, true); }},
        {"zeros over a picture", [&] { list([](auto& l) { l.upload(32, 32, 96, 64, [](int) { return uint16_t(0); }); }); }},
        {"take a baseline", [&] { d.wait_idle(); std::memcpy(baseline.data(), d.video_ram(), kVramPixels * 4); std::memset(d.dirty_tile_map(), 0, kTileCount); }},
        {"zeros over another picture", [&] { list([](auto& l) { l.upload(8180, 7, 12, 3, [](int) { return uint16_t(0); }); }); }},
        {"rewind to the baseline", [&] { d.revert_dirty_tiles(baseline.data()); }},
        {"load the kept state", [&] { load(earlier); }},
        {"power-on", [&] { d.init(); d.reset(rig.ram.image()); }},
        {"load after power-on", [&] { load(earlier); }},
        {"draw again", [&] { list([](auto& l) { l.draw(0, 0, 40, 50, 100, 4000, 200, 200); }); }},
        {"load over the new picture", [&] { load(earlier); }},
    };
    for (const auto& [name, run] : steps) {
        run();
        // The scan reads video RAM directly from this thread, so drawing has to be finished first.
        d.wait_idle();
        const std::vector<uint8_t> blob = save(d, true);
        const std::vector<uint8_t> video(blob.begin() + kFieldBytes, blob.end());
        ASSERT_EQ(video, test::scanned_video_section(d.video_ram())) << "after " << name;
        // A second save must match, which shows that saving does not disturb the record of written
        // tiles.
        ASSERT_EQ(save(d, true), blob) << "saved again after " << name;
    }
}

}  // namespace
}  // namespace vx4k
