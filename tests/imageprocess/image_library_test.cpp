// The picture library: block layout, exact copies, and JPEG files that
// FFmpeg reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "qn_imageprocess.h"
#include "support/installed_tools.h"
#include "support/picture_files.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

using player_test::RawYuv;
using testing_support::RunCommand;

// Owns one picture for the length of a test. When creation fails, p stays null and the destructor
// has nothing to release. It must not be copied, since both copies would release the same block.
struct Picture {
    _vm_screen* p = nullptr;
    Picture(int w, int h, int format) { EXPECT_EQ(qnCreateImage(&p, w, h, format), QN_IMG_OK); }
    ~Picture()
    {
        if (p) qnReleaseImage(&p);
    }
};

TEST(ImageLibrary, PicturesAreOneBlockWithTheSharedStrides)
{
    // The odd widths and heights make the rounding of strides and chroma rows show.
    for (auto [w, h, format] : {std::tuple{320, 240, 273}, {5, 3, 274}, {7, 1, 273}, {33, 9, 3}, {31, 7, 2}}) {
        Picture picture(w, h, format);
        ASSERT_NE(picture.p, nullptr);
        const _vm_screen& s = *picture.p;
        EXPECT_EQ(s.width, w);
        EXPECT_EQ(s.height, h);
        EXPECT_EQ(s.format, format);
        EXPECT_EQ(s.base, picture.p) << "freed through the record's base";
        const int planes = vm_is_planar(format) ? 3 : 1;
        // The pixels have to begin after the record itself, so the first plane is measured against
        // the first byte behind it.
        const uint8_t* end = reinterpret_cast<const uint8_t*>(picture.p + 1);
        for (int p = 0; p < planes; ++p) {
            EXPECT_EQ(vm_stride(&s, p), vm_stride_for(format, w, p));
            // Gaps between planes are allowed, overlap is not. `end` then moves to this plane's
            // start plus stride times rows, the bound for the next plane.
            EXPECT_GE(vm_plane(&s, p), end) << "planes follow each other without overlap";
            end = vm_plane(&s, p) + size_t(vm_stride(&s, p)) * vm_plane_rows(format, h, p);
        }
    }
}

TEST(ImageLibrary, BadRequestsAreRefused)
{
    _vm_screen* p = nullptr;
    EXPECT_EQ(qnCreateImage(nullptr, 4, 4, 273), QN_IMG_ERR_ARGUMENT);
    EXPECT_EQ(qnCreateImage(&p, 0, 4, 273), QN_IMG_ERR_ARGUMENT);
    EXPECT_EQ(qnCreateImage(&p, 4, -1, 273), QN_IMG_ERR_ARGUMENT);
    EXPECT_EQ(qnCreateImage(&p, 4, 4, 999), QN_IMG_ERR_ARGUMENT);
    // The refused calls must leave the caller's pointer alone.
    EXPECT_EQ(p, nullptr);
    // Releasing a picture that is null is an error and not a silent success.
    EXPECT_EQ(qnReleaseImage(&p), QN_IMG_ERR_ARGUMENT);
    EXPECT_EQ(qnOpenImage("/nonexistent/picture.jpg", 273), nullptr);
}

TEST(ImageLibrary, ChangeFormatCopiesExactlyAndRefusesOtherShapes)
{
    // An odd size: the blocks are exactly as large as the planes, so a copy
    // one chroma row or column too long is caught by the address sanitizer.
    for (auto [w, h, format] : {std::tuple{64, 36, 273}, {5, 3, 273}, {7, 5, 274}, {9, 3, 2}, {3, 3, 3}}) {
        Picture from(w, h, format), to(w, h, format);
        const int planes = vm_is_planar(format) ? 3 : 1;
        // Seeded from the size, so a failure repeats with the same pixels.
        std::mt19937 random(w * h);
        for (int p = 0; p < planes; ++p)
            for (int i = 0; i < vm_stride(from.p, p) * vm_plane_rows(format, h, p); ++i)
                vm_plane(from.p, p)[i] = uint8_t(random());
        ASSERT_EQ(qnChangeFormat(from.p, to.p), QN_IMG_OK);
        for (int p = 0; p < planes; ++p) {
            // Only visible bytes are compared; the padding up to the stride may differ. Chroma
            // widths round down, so a picture 5 wide has 2 chroma bytes in a row.
            const int bytes = vm_is_planar(format) ? (p == 0 ? w : w / 2) : w * vm_packed_bytes_per_pixel(format);
            for (int r = 0; r < vm_plane_rows(format, h, p); ++r)
                EXPECT_EQ(0, std::memcmp(vm_plane(from.p, p) + r * vm_stride(from.p, p),
                                         vm_plane(to.p, p) + r * vm_stride(to.p, p), size_t(bytes)))
                    << w << "x" << h << " plane " << p << " row " << r;
        }
    }
    // `wider` differs from `a` in width alone and `swapped` in format alone, so each refusal has a
    // single cause.
    Picture a(8, 8, 273), wider(10, 8, 273), swapped(8, 8, 274);
    std::memset(wider.p->planar.plane[0], 7, 10);
    EXPECT_EQ(qnChangeFormat(a.p, wider.p), QN_IMG_ERR_ARGUMENT);
    EXPECT_EQ(wider.p->planar.plane[0][0], 7) << "a refused copy writes nothing";
    EXPECT_EQ(qnChangeFormat(a.p, swapped.p), QN_IMG_ERR_ARGUMENT);
    EXPECT_EQ(qnChangeFormat(a.p, nullptr), QN_IMG_ERR_ARGUMENT);
}

class ImageFiles : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so a missing tool fails the test
    // at once.
    void SetUp() override { ASSERT_TRUE(testing_support::Installed({"ffmpeg", "ffprobe"})); }
    std::string File(const std::string& name) const { return folder_.Path() + "/" + name; }
    testing_support::TempFolder folder_;
};

TEST_F(ImageFiles, SavedJpegIsReadByFfprobeAndMatchesThePicture)
{
    const int w = 320, h = 240;
    ASSERT_TRUE(player_test::MakeTestPattern(File("ref.yuv"), w, h, 1));
    std::vector<uint8_t> file;
    ASSERT_TRUE(player_test::ReadFileBytes(File("ref.yuv"), file));
    for (int format : {273, 274}) {
        Picture picture(w, h, format);
        player_test::FillFromRaw(player_test::FrameOf(file, w, h, 0), *picture.p);
        const int parameters[4] = {100, 0, 0, 0};
        // The upper-case ending checks that the file type is recognised without regard to case.
        const std::string jpeg = File("snap" + std::to_string(format) + ".JPG");
        ASSERT_EQ(qnSaveImage(jpeg.c_str(), picture.p, parameters), QN_IMG_OK);
        const auto probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height"
                                      " -of csv=p=0 '" + jpeg + "'");
        EXPECT_EQ(testing_support::Chomp(probe.output), "mjpeg,320,240");
        const double psnr = player_test::FfmpegPsnr("-f rawvideo -pix_fmt yuv420p -s 320x240 -i '" + File("ref.yuv") +
                                                    "'", "-i '" + jpeg + "'");
        // JPEG loses detail, so the test asks for closeness and not equality: 35 dB means a mean
        // squared error of about 65025 / 10^3.5 = 20.6.
        EXPECT_GE(psnr, 35.0) << "format " << format;
    }
}

// A snapshot taken again over the last one (which the device list shows
// meanwhile) replaces the file whole: a reader that opened the old one reads
// all of it, and no half-written file is left beside the new one.
TEST_F(ImageFiles, ASnapshotReplacesTheFileWholeUnderAReader)
{
    const int w = 320, h = 240;
    ASSERT_TRUE(player_test::MakeTestPattern(File("ref.yuv"), w, h, 2));
    std::vector<uint8_t> frames;
    ASSERT_TRUE(player_test::ReadFileBytes(File("ref.yuv"), frames));
    Picture first(w, h, 273), second(w, h, 273);
    player_test::FillFromRaw(player_test::FrameOf(frames, w, h, 0), *first.p);
    player_test::FillFromRaw(player_test::FrameOf(frames, w, h, 1), *second.p);
    const std::string jpeg = File("thumb.jpg");
    ASSERT_EQ(qnSaveImage(jpeg.c_str(), first.p, nullptr), QN_IMG_OK);
    std::vector<uint8_t> before;
    ASSERT_TRUE(player_test::ReadFileBytes(jpeg, before));

    // Opened before the second save and read after it. Were the file rewritten in place, this
    // reader would get bytes of the new picture.
    std::ifstream reader(jpeg, std::ios::binary);
    ASSERT_EQ(qnSaveImage(jpeg.c_str(), second.p, nullptr), QN_IMG_OK);
    const std::vector<uint8_t> read((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, before) << "the reader's file changed under it";
    std::vector<uint8_t> after;
    ASSERT_TRUE(player_test::ReadFileBytes(jpeg, after));
    // Without this, two equal frames would let the comparison above pass whatever the save did.
    EXPECT_NE(after, before);
    EXPECT_EQ(testing_support::Chomp(RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + jpeg +
                                                "'").output),
              "mjpeg");
    EXPECT_FALSE(std::filesystem::exists(jpeg + ".part"));
}

// Two writers of one snapshot at once (the decoder's capture beside a
// second one of the same name): each write succeeds, and the file is always
// one writer's picture whole, never a mixture, with nothing left beside it.
TEST_F(ImageFiles, TwoWritersOfOneSnapshotLeaveOnePictureWhole)
{
    const int w = 320, h = 240;
    ASSERT_TRUE(player_test::MakeTestPattern(File("ref.yuv"), w, h, 2));
    std::vector<uint8_t> frames;
    ASSERT_TRUE(player_test::ReadFileBytes(File("ref.yuv"), frames));
    Picture pictures[2] = {{w, h, 273}, {w, h, 273}};
    // What each picture's file holds when nobody else writes. The comparison below relies on the
    // same picture giving the same bytes at every save.
    std::vector<uint8_t> alone[2];
    for (int i = 0; i < 2; ++i) {
        player_test::FillFromRaw(player_test::FrameOf(frames, w, h, i), *pictures[i].p);
        const std::string path = File("alone" + std::to_string(i) + ".jpg");
        ASSERT_EQ(qnSaveImage(path.c_str(), pictures[i].p, nullptr), QN_IMG_OK);
        ASSERT_TRUE(player_test::ReadFileBytes(path, alone[i]));
        // Removed so that the listing at the end shows just what the competing writers left.
        std::filesystem::remove(path);
    }
    ASSERT_NE(alone[0].size(), alone[1].size()) << "pictures of one size would hide a mixture";

    const std::string jpeg = File("snap.jpg");
    for (int round = 0; round < 30; ++round) {
        // Holds both threads until each is running, so that the saves overlap as far as possible.
        // A latch cannot be used twice, so every round needs its own.
        std::latch start(2);
        int saved[2] = {-1, -1};
        std::vector<std::thread> writers;
        for (int i = 0; i < 2; ++i) {
            // `i` is captured by value because the loop changes it while the threads run. The rest
            // may be references, as the threads are joined before those objects go out of scope.
            writers.emplace_back([&, i] {
                start.arrive_and_wait();
                saved[i] = qnSaveImage(jpeg.c_str(), pictures[i].p, nullptr);
            });
        }
        // Join before any ASSERT: a failed one returns from the test, and destroying a thread that
        // is still joinable ends the process.
        for (std::thread& writer : writers) writer.join();
        ASSERT_EQ(saved[0], QN_IMG_OK) << "round " << round;
        ASSERT_EQ(saved[1], QN_IMG_OK) << "round " << round;
        std::vector<uint8_t> file;
        ASSERT_TRUE(player_test::ReadFileBytes(jpeg, file));
        ASSERT_TRUE(file == alone[0] || file == alone[1])
            << "round " << round << ": a file of " << file.size() << " bytes, neither picture's";
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
        left.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"ref.yuv", "snap.jpg"}));
}

TEST_F(ImageFiles, SaveRefusesWhatItCannotWrite)
{
    Picture picture(16, 16, 273), packed(16, 16, 3);
    // An unsupported ending and an unsupported pixel format count as bad arguments; a folder that
    // does not exist is a file error.
    EXPECT_EQ(qnSaveImage(File("snap.bmp").c_str(), picture.p, nullptr), QN_IMG_ERR_ARGUMENT);
    EXPECT_EQ(qnSaveImage(File("snap.jpg").c_str(), packed.p, nullptr), QN_IMG_ERR_ARGUMENT);
    EXPECT_EQ(qnSaveImage(File("missing/snap.jpg").c_str(), picture.p, nullptr), QN_IMG_ERR_FILE);
    // The refused format must leave neither an empty picture nor a temporary file behind.
    EXPECT_FALSE(std::filesystem::exists(File("snap.jpg")));
    EXPECT_FALSE(std::filesystem::exists(File("snap.jpg.part")));
}

TEST_F(ImageFiles, OpenedJpegMatchesFfmpegsOwnDecode)
{
    const std::string jpeg = File("snap.jpg");
    // ffmpeg makes the JPEG and then decodes that same file, so the reference already contains the
    // compression loss and only the two decoders are compared.
    ASSERT_EQ(RunCommand("ffmpeg -hide_banner -nostdin -loglevel error -f lavfi -i testsrc=size=320x240 -frames:v 1 '" +
                         jpeg + "' && ffmpeg -hide_banner -nostdin -loglevel error -i '" + jpeg +
                         "' -pix_fmt yuv420p -f rawvideo '" + File("ref.yuv") + "'")
                  .exitCode,
              0);
    std::vector<uint8_t> file;
    ASSERT_TRUE(player_test::ReadFileBytes(File("ref.yuv"), file));
    const RawYuv reference = player_test::FrameOf(file, 320, 240, 0);
    for (int format : {273, 274}) {
        _vm_screen* picture = qnOpenImage(jpeg.c_str(), format);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->format, format);
        const int worst = player_test::MaxDifference(player_test::ToRaw(*picture), reference);
        // A negative value is no difference at all, yet it would pass the upper limit below.
        EXPECT_GE(worst, 0);
        // Decoders may round differently in the inverse transform and in colour conversion, so a
        // small deviation is accepted.
        EXPECT_LE(worst, 2);
        // The caller owns an opened picture and has to release it.
        qnReleaseImage(&picture);
    }
}

TEST_F(ImageFiles, OddSizedJpegOpensWithoutWritingPastAPlane)
{
    // 33 x 17 leaves a last column and a last row without a full pair for chroma. FFmpeg rounds
    // the chroma size up, this library rounds it down.
    const std::string jpeg = File("odd.jpg");
    ASSERT_EQ(RunCommand("ffmpeg -hide_banner -nostdin -loglevel error -f lavfi -i testsrc=size=33x17 -frames:v 1 '" +
                         jpeg + "' && ffmpeg -hide_banner -nostdin -loglevel error -i '" + jpeg +
                         "' -pix_fmt yuv420p -f rawvideo '" + File("ref.yuv") + "'")
                  .exitCode,
              0);
    std::vector<uint8_t> file;
    ASSERT_TRUE(player_test::ReadFileBytes(File("ref.yuv"), file));
    const RawYuv reference = player_test::FrameOf(file, 33, 17, 0);
    _vm_screen* picture = qnOpenImage(jpeg.c_str(), 273);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->width, 33);
    ASSERT_EQ(picture->height, 17);
    const RawYuv ours = player_test::ToRaw(*picture);
    // The picture keeps 16 x 8 chroma samples of FFmpeg's 17 x 9.
    for (int plane = 1; plane < 3; ++plane)
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 16; ++c) {
                // Both raw frames are addressed with FFmpeg's chroma rows of 17. With 33 * 17 =
                // 561 luma and 17 * 9 = 153 chroma bytes, row 1, column 0 of plane 2 is at 561 +
                // 153 + 17 = 731.
                const size_t at = reference.LumaSize() + (plane - 1) * reference.ChromaSize() + r * 17 + c;
                EXPECT_NEAR(ours.bytes[at], reference.bytes[at], 2);
            }
    qnReleaseImage(&picture);
}

}  // namespace
