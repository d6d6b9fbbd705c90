#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "blitter/busy_model.h"
#include "blitter_fixture.h"

namespace vx4k {
namespace {

using test::BlitterRig;
using test::ScopedEnv;

// Pixels are written as numbers, as video RAM holds them, never through the blitter's own
// conversion: 0x00RRGGBB with each 5-bit channel in the top of its byte, 0x20000000 opaque.
constexpr uint16_t kWhite = 0xFFFF;  // opaque, all channels 31
constexpr uint32_t kWhitePixel = 0x20F8F8F8;

TEST(Blitter, RegistersReadAsWired) {
    BlitterRig rig;
    rig.dip = 0x03;
    EXPECT_EQ(rig.device->reg_read(0x10), 0x10u);
    EXPECT_EQ(rig.device->reg_read(0x24), 0xFFFFFFFFu);
    EXPECT_EQ(rig.device->reg_read(0x28), 0xFFFFFFFFu);
    EXPECT_EQ(rig.device->reg_read(0x50), 0x03u);
    rig.write(0x08, 0x1234);
    rig.write(0x14, 77);
    for (uint32_t offset : {0x00u, 0x04u, 0x08u, 0x0Cu, 0x14u, 0x18u, 0x40u, 0x44u, 0x4Cu, 0x54u})
        EXPECT_EQ(rig.device->reg_read(offset), 0u) << offset;
    EXPECT_EQ(rig.device->config_read(), 0xFF);
}

TEST(Blitter, EmptyListCostsNothingAndBusyEndsWithTheTimer) {
    for (uint16_t first : {uint16_t(0x0000), uint16_t(0xF000), uint16_t(0x7ABC)}) {
        BlitterRig rig;
        rig.ram.at(0x100).word(first);
        EXPECT_EQ(rig.kick(0x100), 0u);
        ASSERT_EQ(rig.armed, std::vector<uint64_t>{0});
        EXPECT_EQ(rig.device->reg_read(0x10), 0u);
        rig.device->busy_timer_expired();
        EXPECT_EQ(rig.device->reg_read(0x10), 0x10u);
    }
}

TEST(Blitter, StatusStaysBusyAfterTheDrawingHasFinished) {
    BlitterRig rig;
    rig.ram.at(0).upload(0, 0, 4, 4, [](int) { return kWhite; }).end();
    const uint64_t duration = rig.kick(0);
    EXPECT_GT(duration, 0u);
    EXPECT_EQ(rig.pixel(3, 3), kWhitePixel);  // waits for the drawing
    EXPECT_EQ(rig.device->reg_read(0x10), 0u);
    rig.device->busy_timer_expired();
    EXPECT_EQ(rig.device->reg_read(0x10), 0x10u);
}

TEST(Blitter, KickNeedsTheLowByteAndBitZero) {
    BlitterRig rig;
    rig.ram.at(0).end();
    rig.write(0x08, 0);
    rig.device->reg_write(0x04, 1, 0xFFFFFF00);
    rig.device->reg_write(0x04, 2, 0xFFFFFFFF);
    EXPECT_TRUE(rig.armed.empty());
    rig.device->reg_write(0x04, 0x0101, 0x000000FF);
    EXPECT_EQ(rig.armed.size(), 1u);
}

TEST(Blitter, WritesMergeUnderTheByteMask) {
    BlitterRig rig;
    rig.ram.at(0x2000).upload(5, 6, 1, 1, [](int) { return kWhite; }).end();
    rig.write(0x08, 0xABCD0000);
    rig.device->reg_write(0x08, 0x55552000, 0x0000FFFF);  // 0xABCD2000
    rig.device->reg_write(0x08, 0x00000000, 0xFFFF0000);  // 0x00002000
    rig.write(0x04, 1);
    EXPECT_EQ(rig.pixel(5, 6), kWhitePixel);
}

TEST(Blitter, ListAddressWrapsInMainRam) {
    BlitterRig rig;
    rig.ram.at(0x7FFFF0).upload(9, 9, 2, 1, [](int) { return kWhite; }).end();  // header runs over
    rig.kick(0xA07FFFF0);
    EXPECT_EQ(rig.pixel(9, 9), kWhitePixel);
    EXPECT_EQ(rig.pixel(10, 9), kWhitePixel);
}

// Burst accounting: 20 bytes per invisible draw, 700 ns per 64 bytes, carried across lists.
TEST(BusyTime, InvisibleDrawsChargeFullBursts) {
    const uint64_t expected[9] = {0, 0, 0, 0, 700, 700, 700, 1400, 1400};
    for (int count = 1; count <= 8; ++count) {
        BlitterRig rig;
        rig.ram.at(0);
        for (int i = 0; i < count; ++i) rig.ram.draw(0, 0, 0, 0, 5000, 5000, 16, 16);
        rig.ram.end();
        EXPECT_EQ(rig.kick(0), expected[count]) << count;
        EXPECT_EQ(rig.device->burst_byte_count(), (count * 20) % 64) << count;
    }
}

TEST(BusyTime, BurstBytesCarryOverToTheNextList) {
    BlitterRig rig;
    rig.ram.at(0).draw(0, 0, 0, 0, 5000, 5000, 8, 8).draw(0, 0, 0, 0, 5000, 5000, 8, 8).end();
    EXPECT_EQ(rig.kick(0), 0u);
    EXPECT_EQ(rig.kick(0), 700u);  // 40 + 20 + 20 = 80 at the second draw of the second list
    EXPECT_EQ(rig.device->burst_byte_count(), 16);
    rig.ram.at(0x100).clip(1).clip(1).end();
    rig.kick(0x100);
    EXPECT_EQ(rig.device->burst_byte_count(), 20);
    rig.ram.at(0x200).upload(0, 0, 1, 1, [](int) { return 0; }).end();
    rig.kick(0x200);
    EXPECT_EQ(rig.device->burst_byte_count(), 0);
}

TEST(BusyTime, NegativeDestinationIsChargedInvisibleButDrawn) {
    BlitterRig rig;
    rig.ram.at(0).upload(0, 0, 8, 8, [](int) { return kWhite; }).end();
    rig.kick(0);
    rig.ram.at(0x1000).draw(0, 0, 0, 0, -4, -4, 8, 8).end();
    EXPECT_EQ(rig.kick(0x1000, 0, 0), 0u);
    EXPECT_EQ(rig.device->burst_byte_count(), 20);
    EXPECT_EQ(rig.pixel(0, 0), kWhitePixel);
    EXPECT_EQ(rig.pixel(3, 3), kWhitePixel);
}

struct CostCase {
    const char* name;
    int src_x, src_y, dst_x, dst_y, width, height;
    uint64_t expected_ns;
};

class VisibleDrawCost : public ::testing::TestWithParam<CostCase> {};

// Hand-computed with clip origin (100, 100): window clip x 68..451, y 68..371.
TEST_P(VisibleDrawCost, FollowsTheBlockModel) {
    const CostCase& c = GetParam();
    BlitterRig rig;
    rig.ram.at(0).draw(0, 0, c.src_x, c.src_y, c.dst_x, c.dst_y, c.width, c.height).end();
    EXPECT_EQ(rig.kick(0), c.expected_ns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleDrawCost,
    ::testing::Values(
        // W = H = 32, AW = 32, S = 1 x 1, D = 2 x 2: 13 * (12 + 124 + 6 + 512 + 256)
        CostCase{"aligned_source_unaligned_destination", 0, 0, 100, 100, 32, 32, 11830},
        // Clipped to x 68..451 (W 384, AW 384), y 300..371 (H 72); S = 12 x 5 (src y offset 5),
        // D = 24 x 5: 13 * (12 + 31*120 + 6*60 + 13824 + 6912) = 322,764, then 5 x 2160.
        CostCase{"clipped_large_draw", 0, 5, 50, 300, 500, 200, 333564},
        // W = 3, AW = 4 (x 101..103), H = 1; S = 1, D = 1: 13 * (12 + 31 + 6 + 2 + 0)
        CostCase{"narrow_draw", 7, 9, 101, 200, 3, 1, 663}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BusyTime, SegCountsTouchedBlocksPerThirtyTwoPixels) {
    auto literal_seg = [](uint32_t o, uint32_t l) {
        uint32_t s = 0;
        for (uint32_t k = 0; l > 32 * k; ++k) s += 1 + (std::min(32u, l - 32 * k) + o > 32 ? 1 : 0);
        return s;
    };
    for (uint32_t o = 0; o < 32; ++o)
        for (uint32_t l : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 200u, 8191u, 65535u})
            EXPECT_EQ(busy_model::seg(o, l), literal_seg(o, l)) << o << " " << l;
}

TEST(BusyTime, UploadCostAndRefreshSurcharge) {
    BlitterRig rig;
    rig.ram.at(0).upload(0, 0, 256, 256, [](int) { return 0; }).end();
    // v = 131,088: 4 * (131,088 + 32,772) = 655,440, plus 10 x 2160
    EXPECT_EQ(rig.kick(0), 677040u);
}

// RAM full of clip commands is a list that never ends; it is cut after 4,194,304 commands, more
// than any list that does not run over its own words again can hold.
TEST(Blitter, EndlessListIsCut) {
    BlitterRig rig;
    for (uint32_t a = 0; a < ep1c12_device::kRamSize; a += 2) rig.ram.put(a, 0xC001);
    // 131,072 full bursts of 700 ns, plus 1,442 x 2160 ns
    EXPECT_EQ(rig.kick(0), 94'865'120u);
    EXPECT_EQ(rig.device->burst_byte_count(), 0);
    rig.device->wait_idle();
}

TEST(Blitter, ClipCommandRestoresTheLatchedWindow) {
    BlitterRig rig;
    rig.ram.at(0).upload(0, 0, 4, 4, [](int) { return kWhite; }).end();
    rig.kick(0);
    // Origin (1000, 1000) latched: the window clip is 968..1351. After the full clip, the clip
    // command brings back that window, even though the origin register changes right after the
    // kick, while the list may still be drawing.
    rig.ram.at(0x2000).clip(0).clip(1).draw(0, 0, 0, 0, 966, 1000, 4, 4).end();
    rig.write(0x40, 1000);
    rig.write(0x44, 1000);
    rig.write(0x08, 0x2000);
    rig.write(0x04, 1);
    rig.write(0x40, 0);
    rig.write(0x44, 0);
    EXPECT_EQ(rig.pixel(967, 1000), 0u);
    EXPECT_EQ(rig.pixel(968, 1000), kWhitePixel);
    EXPECT_EQ(rig.pixel(969, 1000), kWhitePixel);
    EXPECT_EQ(rig.device->current_clip(), window_clip(1000, 1000));
}

TEST(Blitter, UploadRunsIntoTheNextRowAndMarksWholeRows) {
    BlitterRig rig;
    rig.ram.at(0).upload(8190, 40, 4, 2, [](int i) { return uint16_t(0x8000 | (i + 1)); }).end();
    EXPECT_EQ(rig.kick(0), 4u * ((32 & 0x1FFFFFFCu) + (32 >> 2)));
    // Data words 0x8001..0x8008: opaque, blue 1..8.
    const uint32_t expected[][3] = {{8190, 40, 0x20000008}, {8191, 40, 0x20000010}, {0, 41, 0x20000018},
                                    {1, 41, 0x20000020},    {8190, 41, 0x20000028}, {8191, 41, 0x20000030},
                                    {0, 42, 0x20000038},    {1, 42, 0x20000040}};
    for (const auto& e : expected) EXPECT_EQ(rig.pixel(int(e[0]), int(e[1])), e[2]) << e[0] << "," << e[1];
    const uint8_t* dirty = rig.device->dirty_tile_map();
    for (int tx = 0; tx < kTileColumns; ++tx) EXPECT_EQ(dirty[1 * kTileColumns + tx], 1) << tx;
    EXPECT_EQ(dirty[0 * kTileColumns + 0], 0);
    EXPECT_EQ(dirty[2 * kTileColumns + 0], 0);
}

TEST(Blitter, UploadPastTheLastRowStaysInsideVideoRam) {
    BlitterRig rig;
    rig.ram.at(0).upload(8191, 4095, 3, 3, [](int) { return kWhite; }).end();
    rig.kick(0);
    EXPECT_EQ(rig.pixel(8191, 4095), kWhitePixel);
    EXPECT_EQ(rig.pixel(0, 0), 0u);
    EXPECT_EQ(rig.device->dirty_tile_map()[kTileCount - 1], 1);
}

// Each field of a list's pixel word lands in its own place: opaque bit 15 in bit 29, red bits
// 10-14 in 19-23, green 5-9 in 11-15, blue 0-4 in 3-7.
TEST(Blitter, UploadConvertsEachFieldOfThePixelWord) {
    const struct {
        uint16_t word;
        uint32_t pixel;
    } cases[] = {
        {0x0000, 0x00000000}, {0x8000, 0x20000000}, {0x7C00, 0x00F80000}, {0x03E0, 0x0000F800},
        {0x001F, 0x000000F8}, {0x0421, 0x00080808}, {0x5555, 0x00A850A8}, {0xAAAA, 0x2050A850},
        {0xFFFF, 0x20F8F8F8},
    };
    BlitterRig rig;
    rig.ram.at(0).upload(10, 20, int(std::size(cases)), 1, [&](int i) { return cases[i].word; }).end();
    rig.kick(0);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rig.pixel(10 + int(i), 20), cases[i].pixel) << std::hex << cases[i].word;
}

// Of the upload header only the field bits count: x in bits 0-12 of word 4, y in 0-11 of word 5,
// width - 1 and height - 1 likewise in words 6 and 7. Words 1-3 and the bits of word 0 below the
// opcode are not used. The next command follows the data of the sizes so read.
TEST(Blitter, UploadHeaderFieldsAreMasked) {
    const struct {
        uint16_t x, y, w, h;  // header words 4-7 as written
        int at_x, at_y, width, height;
    } cases[] = {
        {0xE005, 0xF003, 0xE001, 0xF000, 5, 3, 2, 1},
        {0x1005, 0x0803, 0x0000, 0x0001, 4101, 2051, 1, 2},
        {0xFFFF, 0xFFFF, 0x2000, 0x1000, 8191, 4095, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at_x);
        BlitterRig rig;
        rig.ram.at(0).word(0x2ABC).word(0xFFFF).word(0xFFFF).word(0xFFFF).word(c.x).word(c.y).word(c.w).word(c.h);
        for (int i = 0; i < c.width * c.height; ++i) rig.ram.word(uint16_t(0x8001 + i));  // opaque, blue 1, 2, ...
        rig.ram.upload(100, 100, 1, 1, [](int) { return uint16_t(0x83E0); }).end();        // opaque green
        rig.kick(0);
        for (int r = 0; r < c.height; ++r)
            for (int col = 0; col < c.width; ++col)
                EXPECT_EQ(rig.pixel(c.at_x + col, c.at_y + r), 0x20000000u | uint32_t(1 + r * c.width + col) << 3)
                    << col << "," << r;
        EXPECT_EQ(rig.pixel(100, 100), 0x2000F800u);
        if (c.at_x + c.width < kVramWidth) {
            EXPECT_EQ(rig.pixel(c.at_x + c.width, c.at_y), 0u);
        }
    }
}

TEST(Blitter, DrawsMarkTheirClippedRectangle) {
    BlitterRig rig;
    // Window clip at origin (100, 100) is x 68..451, y 68..371; the draw covers 40..99, 360..399.
    rig.ram.at(0).draw(0, 0, 0, 0, 40, 360, 60, 40).end();
    rig.kick(0);
    const uint8_t* dirty = rig.device->dirty_tile_map();
    for (int ty = 0; ty < 16; ++ty)
        for (int tx = 0; tx < 6; ++tx) {
            const bool inside = ty >= 68 / 32 && ty <= 371 / 32 && ty >= 360 / 32 && tx >= 68 / 32 && tx <= 99 / 32;
            EXPECT_EQ(dirty[ty * kTileColumns + tx], inside ? 1 : 0) << tx << "," << ty;
        }
}

// The drawing pass reads only the copy taken at kick, so RAM may change right after the kick.
TEST(Blitter, ExecutionUsesTheListCopiedAtKick) {
    ScopedEnv env("VX4K_BLIT_THREAD", nullptr);
    BlitterRig rig;
    rig.ram.at(0).upload(0, 0, 64, 64, [](int) { return kWhite; }).draw(0, 0, 0, 0, 64, 0, 64, 64).end();
    rig.kick(0, 32, 32);
    rig.ram.at(0).upload(0, 0, 64, 64, [](int) { return 0x801F; }).end();
    EXPECT_EQ(rig.pixel(63, 63), kWhitePixel);
    EXPECT_EQ(rig.pixel(127, 63), kWhitePixel);
}

// A second kick must wait for the first list: its draw copies what the first list uploads.
TEST(Blitter, SecondKickWaitsForTheFirstList) {
    ScopedEnv env("VX4K_BLIT_THREAD", "1");
    BlitterRig rig;
    ASSERT_TRUE(rig.device->runs_threaded());
    rig.ram.at(0).upload(0, 0, 512, 256, [](int) { return kWhite; }).end();
    rig.ram.at(0x100000).draw(0, 0, 0, 0, 1000, 0, 512, 256).end();
    rig.kick(0);
    rig.kick(0x100000, 1000, 32);  // window clip x 968..1351, y 0..303
    EXPECT_EQ(rig.pixel(1351, 255), kWhitePixel);
}

TEST(Blitter, ThreadedAndInlineGiveTheSamePicturesAndTimes) {
    auto run = [](const char* env_value, std::vector<uint32_t>& picture) {
        ScopedEnv env("VX4K_BLIT_THREAD", env_value);
        BlitterRig rig;
        EXPECT_EQ(rig.device->runs_threaded(), !(env_value && env_value[0] == '0'));
        rig.ram.at(0).upload(0, 0, 128, 64, [](int i) { return uint16_t(i * 2654435761u >> 7); }).end();
        rig.ram.at(0x40000).draw(0x0B00, 0, 0, 0, 140, 100, 100, 50)
            .draw(0x0233, 0, 10, 5, 150, 120, 64, 40)
            .clip(0)
            .draw(0x0704, (12 << 11) | (19 << 3), 0, 0, 0, 200, 128, 64, 40 << 2, (20 << 10) | (50 << 2))
            .end();
        rig.kick(0);
        rig.kick(0x40000, 120, 110);
        rig.kick(0x40000, 8000, 4000);
        picture.assign(320 * 240, 0);
        rig.write(0x14, 100);
        rig.write(0x18, 90);
        capture_frame(*rig.device, picture.data());
        return rig.armed;
    };
    std::vector<uint32_t> threaded, inline_picture, unset_picture;
    const std::vector<uint64_t> threaded_times = run("1", threaded);
    EXPECT_EQ(run("0abc", inline_picture), threaded_times);
    EXPECT_EQ(run(nullptr, unset_picture), threaded_times);
    EXPECT_EQ(inline_picture, threaded);
    EXPECT_EQ(unset_picture, threaded);
    EXPECT_NE(std::count(threaded.begin(), threaded.end(), 0u), long(threaded.size()));
}

TEST(FrameOutput, WindowWrapsAroundTheRightEdge) {
    BlitterRig rig;
    uint32_t* vram = rig.device->video_ram();
    for (int x = 0; x < kVramWidth; ++x) vram[size_t(5) * kVramWidth + x] = uint32_t(x) | 0x20000000;
    rig.write(0x14, 8100);
    rig.write(0x18, 5);
    std::vector<uint32_t> frame(320 * 240);
    capture_frame(*rig.device, frame.data());
    for (int x = 0; x < 320; ++x) ASSERT_EQ(frame[x], uint32_t((8100 + x) % 8192)) << x;
}

TEST(FrameOutput, NegativeDisplayYWrapsFromTheBottom) {
    BlitterRig rig;
    uint32_t* vram = rig.device->video_ram();
    for (int y = 0; y < kVramHeight; ++y) vram[size_t(y) * kVramWidth + 7] = uint32_t(y);
    rig.write(0x14, 7);
    rig.write(0x18, 0xFFFFFFF0);
    std::vector<uint32_t> frame(320 * 240);
    capture_frame(*rig.device, frame.data());
    for (int y = 0; y < 240; ++y) ASSERT_EQ(frame[size_t(y) * 320], uint32_t((4080 + y) % 4096)) << y;
}

TEST(FrameOutput, CopyIsCutToThePicture) {
    BlitterRig rig;
    rig.device->video_ram()[0] = 0x123;
    std::vector<uint32_t> picture(4 * 3, 0xAAAA);
    rig.device->copy_frame({picture.data(), 2, 2, 4}, {-5, 100, -5, 100});
    EXPECT_EQ(picture[0], 0x123u);
    EXPECT_EQ(picture[2], 0xAAAAu);
    EXPECT_EQ(picture[8], 0xAAAAu);
}

/// Feeds bytes to the configuration port one bit per rising clock edge.
void feed_config(ep1c12_device& d, const std::vector<uint8_t>& bytes, uint32_t bits) {
    for (uint32_t i = 0; i < bits; ++i) {
        const uint8_t data = (bytes[i / 8 % bytes.size()] >> (i % 8)) & 1 ? 0x20 : 0;
        d.config_write(uint8_t(0x08 | data));
        d.config_write(uint8_t(0x18 | data));
    }
}

TEST(Configuration, RevisionComesFromTheByteSum) {
    const struct {
        int8_t first_byte;
        int32_t revision;
    } cases[] = {{62, 1}, {-7, 2}, {5, -1}};
    for (const auto& c : cases) {
        BlitterRig rig;
        std::vector<uint8_t> bytes(kConfigBytes, 0);
        bytes[0] = uint8_t(c.first_byte);
        feed_config(*rig.device, bytes, kConfigBits - 1);
        EXPECT_EQ(rig.device->fpga_config_revision(), -1);
        feed_config(*rig.device, {0}, 1);
        EXPECT_EQ(rig.device->fpga_config_revision(), c.revision) << int(c.first_byte);
        // Further bits are counted but change nothing.
        feed_config(*rig.device, {0xFF}, 64);
        EXPECT_EQ(rig.device->fpga_config_revision(), c.revision);
    }
}

TEST(Configuration, OnlyRisingEdgesWhileSelectedShiftIn) {
    BlitterRig rig;
    std::vector<uint8_t> bytes(kConfigBytes, 0);
    bytes[0] = 62;
    // Clock high without select, and clock held high, shift nothing in.
    rig.device->config_write(0x10 | 0x20);
    rig.device->config_write(0x18 | 0x20);
    rig.device->config_write(0x18 | 0x20);
    feed_config(*rig.device, bytes, kConfigBits);
    EXPECT_EQ(rig.device->fpga_config_revision(), 1);
}

}  // namespace
}  // namespace vx4k
