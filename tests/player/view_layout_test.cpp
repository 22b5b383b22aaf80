// View-layout and view-preset files: the shipped layouts, the key search
// rule, the engine's types of the fields, the table limits and a preset
// round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/paths.h"
#include "view_layout.h"

namespace {

// The folder comes from the executable's own path, so the layouts are looked for beside the test
// program whatever the working directory is.
std::string ProgramFolder()
{
    return std::filesystem::path(platform::ExecutablePath()).parent_path().string();
}

// The layout goes on the heap because its table of views reaches at least index 255, which is
// large for a stack frame. It begins value-initialised, so no check reads an indeterminate field
// after a parse that skipped or refused something.
std::unique_ptr<QnViewLayout> NewLayout()
{
    auto layout = std::make_unique<QnViewLayout>();
    *layout = QnViewLayout{};
    return layout;
}

// memcpy moves the bits of one word into a float, since reading them through a float pointer would
// break the aliasing rules. The index is one less than the last number of the key: word 3 is the
// pan, which SDPI_000_5_4 sets.
float FloatWord(const QN_PRO_DST_POSI& p, int word)
{
    float v;
    std::memcpy(&v, &p.words[word], sizeof v);
    return v;
}

TEST(ViewLayout, ShippedLayoutsBesideTheProgram)
{
    struct Case {
        int tilt, model;
        const char* file;
        int views;
    };
    // The tilt picks the folder (0 wall, 90 top, -90 floor) and the model picks the file in it.
    // The digits in a file name add up to its views: 1L3P gives 1 + 3 = 4.
    const Case cases[] = {
        {0, 0, "wall/1L.txt", 1},      {0, 1, "wall/1L3P.txt", 4},    {0, 2, "wall/4P1L.txt", 5},
        {90, 0, "top/4P1O.txt", 5},    {90, 1, "top/1O4P.txt", 5},    {90, 2, "top/1O3P.txt", 4},
        {-90, 0, "floor/4P1O.txt", 5}, {-90, 1, "floor/1O4P.txt", 5}, {-90, 2, "floor/1O3P.txt", 4},
    };
    const std::string folder = ProgramFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = QnLayoutPath(folder, c.tilt, c.model);
        EXPECT_EQ(path, folder + "/DPTZtemplate/" + c.file);
        auto layout = NewLayout();
        // This has to be an ASSERT, as the checks after it index the views and mean nothing for a
        // layout that was not read.
        ASSERT_TRUE(QnReadLayoutFile(path, *layout));
        EXPECT_GT(std::strlen(layout->model), 0u);
        EXPECT_GT(layout->ref_width, 0);
        EXPECT_GT(layout->ref_height, 0);
        ASSERT_EQ(layout->view_count, c.views);
        for (int n = 0; n < layout->view_count; ++n) {
            const QnLayoutView& v = layout->views[n];
            EXPECT_GE(v.kind, 1);
            EXPECT_LE(v.kind, 6);
            EXPECT_GT(v.id, 0);
            EXPECT_LE(v.control_mode, 2);
            EXPECT_TRUE(v.states[0].present && v.states[1].present && v.states[2].present);
            // A view placed by its centre may leave its rect at 0, so the corners are tested for
            // the others alone: entries 0 and 1 lie below 2 and 3, and those stay within
            // QN_LAYOUT_SCALE.
            if (!v.use_centre) {
                EXPECT_LT(v.rect[0], v.rect[2]);
                EXPECT_LT(v.rect[1], v.rect[3]);
                EXPECT_LE(v.rect[2], QN_LAYOUT_SCALE);
                EXPECT_LE(v.rect[3], QN_LAYOUT_SCALE);
            }
        }
    }
    // No other pair names a layout, and the folder alone reads as none.
    for (auto [tilt, model] : {std::pair{45, 0}, std::pair{0, 3}, std::pair{90, -1}}) {
        // An unknown pair gets the bare folder back, not an empty string, so the read that follows
        // is given a directory and has to return false.
        EXPECT_EQ(QnLayoutPath(folder, tilt, model), folder);
        auto layout = NewLayout();
        EXPECT_FALSE(QnReadLayoutFile(QnLayoutPath(folder, tilt, model), *layout));
    }
}

// Three views: 000 of kind 5, 001 of kind 0 and 002 of kind 4. In SDSM, SDPI and SDPC keys the
// first number is the view and the last the field, counted from 1; the one between is a state for
// SDSM and the kind for the other two. So SDSM_000_2_04: 200 is field 4 of state 2 in view 0. The
// reader also has to get past semicolons that open a line.
const char kLayout[] =
    "Model ID: T-1\n"
    "DRW: 1600\nDRH: 900\nDSN: 3\n"
    "SD_000:\n\tSDT_000: 5\n\tSDI_000: 7\n\tSDC_000: 2\n\tSDP_000: 30\n"
    "\tSDR_000_1: 0;SDR_000_2: 10;SDR_000_3: 1260;SDR_000_4: 2520;\n"
    "\tSDS_000_2:\n;\tSDSM_000_2_01: -1;SDSM_000_2_02: 9;SDSM_000_2_03: 1;SDSM_000_2_04: 200;"
    "SDSM_000_2_05: 1;SDSM_000_2_06: 300;SDSM_000_2_07: 1;SDSM_000_2_08: 4;SDSM_000_2_09: 1;SDSM_000_2_10: 64;"
    "SDSM_000_2_11: 1;SDSM_000_2_12: -2;\n"
    "\tSDS_000_12:\n;\tSDSM_000_12_10: 33;\n"
    "\tSDPC_000_5_1: 1;SDPC_000_5_2: 1;SDPC_000_5_6: 2;\n"
    "\tSDPI_000_5_1: 60.000;SDPI_000_5_2: 1;SDPI_000_5_3: 0.000;SDPI_000_5_4: 123.500;SDPI_000_5_5: -20.250;"
    "SDPI_000_5_6: 1.500;\n"
    "SD_001:\n\tSDT_001: 0\n\tSDI_001: 8\n\tSDS_001_0:\n;\tSDPI_001_0_1: 5\n"
    "SD_002:\n\tSDT_002: 4\n\tSDI_002: 9\n\tSDUC_002: 1\n\tSDUC_002_1: 1260;SDUC_002_2: 1890;SDUC_002_3: 1260;\n"
    "\tSDPI_002_4_1: 1.000;SDPI_002_4_2: 180.000;SDPI_002_4_3: -40.000;SDPI_002_4_4:  40;SDPI_002_4_5: 12.500;\n"
    // A key away from its view's block is still found.
    "\tSDC_002: 1\n";

TEST(ViewLayout, KeysValuesAndTypes)
{
    auto layout = NewLayout();
    ASSERT_TRUE(QnParseLayout(kLayout, *layout));
    EXPECT_STREQ(layout->model, "T-1");
    EXPECT_EQ(layout->ref_width, 1600);
    EXPECT_EQ(layout->ref_height, 900);
    ASSERT_EQ(layout->view_count, 3);

    const QnLayoutView& ptz = layout->views[0];
    EXPECT_EQ(ptz.kind, 5);
    EXPECT_EQ(ptz.id, 7);
    EXPECT_EQ(ptz.control_mode, 2);
    EXPECT_EQ(ptz.sdp, 30);
    // Array indexes are one less than the key's number: SDR_000_2: 10 lands in rect[1] and
    // SDR_000_4: 2520 in rect[3].
    EXPECT_EQ(ptz.rect[1], 10);
    EXPECT_EQ(ptz.rect[3], 2520);
    // The kind decides which member of posi is filled: kind 5 goes to dptz, while view 2 with its
    // kind 4 goes to panorama.
    EXPECT_EQ(ptz.posi.dptz.fov, 60);
    EXPECT_EQ(ptz.posi.dptz.side, 1);
    EXPECT_FLOAT_EQ(ptz.posi.dptz.pan, 123.5f);
    EXPECT_FLOAT_EQ(ptz.posi.dptz.tilt, -20.25f);
    EXPECT_FLOAT_EQ(ptz.posi.dptz.zoom, 1.5f);
    EXPECT_EQ(ptz.effect.border, 1);
    EXPECT_EQ(ptz.effect.show_on_others, 1);
    EXPECT_EQ(ptz.effect.remap_mode, 2);
    const QnEffectState& pressed = ptz.states[2];
    EXPECT_TRUE(pressed.present);
    // Field 1 of this state is -1 and sets keep_b; field 3 is 1 and leaves keep_g false, with the
    // colour 200 following in field 4.
    EXPECT_TRUE(pressed.keep_b);
    EXPECT_FALSE(pressed.keep_g);
    EXPECT_EQ(pressed.color_g, 200);
    EXPECT_EQ(pressed.color_r, 255) << "a colour is held to a byte";
    EXPECT_EQ(pressed.border_width, 4);
    EXPECT_EQ(pressed.grey_fill, 64);
    EXPECT_EQ(pressed.remap, -2);
    EXPECT_FALSE(ptz.states[0].present);
    EXPECT_TRUE(ptz.states[12].present) << "states past 9 are read with two digits";
    EXPECT_EQ(ptz.states[12].grey_fill, 33);

    // A view without a kind keeps no sub-records.
    EXPECT_EQ(layout->views[1].kind, 0);
    EXPECT_FALSE(layout->views[1].states[0].present);

    const QnLayoutView& pano = layout->views[2];
    EXPECT_EQ(pano.use_centre, 1);
    EXPECT_EQ(pano.centre[2], 1260);
    EXPECT_EQ(pano.centre[3], 0) << "a missing key leaves 0";
    EXPECT_EQ(pano.control_mode, 1);
    EXPECT_EQ(pano.posi.panorama.keep_aspect, 1);
    EXPECT_EQ(pano.posi.panorama.span, 180) << "a decimal text in an integer field";
    EXPECT_EQ(pano.posi.panorama.top, -40);
    // The text has two spaces between the colon and this number, and both are skipped.
    EXPECT_EQ(pano.posi.panorama.bottom, 40);
    EXPECT_FLOAT_EQ(pano.posi.panorama.pan, 12.5f);
}

TEST(ViewLayout, RefusesAndLimits)
{
    auto layout = NewLayout();
    // A known word in the model shows whether a refused text touches the layout: without a Model
    // ID line the parse returns false and must leave the word standing.
    std::strcpy(layout->model, "kept");
    EXPECT_FALSE(QnParseLayout("DRW: 10\nDSN: 1\n", *layout));
    EXPECT_STREQ(layout->model, "kept");

    // A long model text is cut to the table; a view count past it is held.
    const std::string longModel(300, 'M');
    ASSERT_TRUE(QnParseLayout("Model ID: " + longModel + "\nDSN: 100000\nSD_255:\nSDT_255: 3\n", *layout));
    // One place of the table goes to the terminating null, so one letter fewer than its size
    // remains.
    EXPECT_EQ(std::string(layout->model), longModel.substr(0, QN_LAYOUT_MODEL_CHARS - 1));
    EXPECT_EQ(layout->view_count, QN_LAYOUT_MAX_VIEWS);
    // Holding the count must not stop a high entry below the limit from being read.
    EXPECT_EQ(layout->views[255].kind, 3);

    // A pan past a float's range is skipped, as an unreadable number is.
    ASSERT_TRUE(QnParseLayout("Model ID: F\nDSN: 1\nSD_000:\n\tSDT_000: 5\n"
                              "\tSDPI_000_5_4: 1e300;SDPI_000_5_5: -1e300;SDPI_000_5_6: 2.000;\n",
                              *layout));
    // A float ends near 3.4e38, so neither 1e300 nor -1e300 fits. Both fields stay 0, and the zoom
    // after them on the same line is still read.
    EXPECT_EQ(layout->views[0].posi.dptz.pan, 0.0f);
    EXPECT_EQ(layout->views[0].posi.dptz.tilt, 0.0f);
    EXPECT_FLOAT_EQ(layout->views[0].posi.dptz.zoom, 2.0f);
}

TEST(ViewPresets, RoundTripAndModelMatch)
{
    auto layout = NewLayout();
    ASSERT_TRUE(QnParseLayout(kLayout, *layout));
    // View 1 was read with kind 0. With kind 1 its home is written from original, hence the key
    // SDPI_001_1_1 below: view 1, kind 1, field 1.
    layout->views[1].kind = 1;
    auto presets = std::make_unique<QnViewPresets[]>(QN_LAYOUT_MAX_VIEWS);
    QnViewPresets& p = presets[0];
    // The fractions used in this test are exact in binary and need at most three decimals, as
    // 90.125 does, so the written text can bring back the very same bits.
    p.home.dptz = {60, 0, 0, 10.5f, 40.0f, 1.0f, 0, 0, 0, 0, 0, 0, 0};
    p.count = 2;
    p.positions[0].dptz = {45, 0, 0, 90.125f, 30.0f, 2.0f, 0, 0, 0, 0, 0, 0, 0};
    p.positions[1].dptz = {50, 1, 0, 350.0f, -10.5f, 1.25f, 0, 0, 0, 0, 0, 0, 0};
    p.dwell_seconds[0] = 5;
    p.speed[0] = 10;
    p.dwell_seconds[1] = 3;
    p.speed[1] = 20;
    presets[1].home.original.rotation = 5;
    presets[2].home.panorama = {1, 180, -30, 30, 45.5f};

    const std::string text = QnFormatPresets(*layout, presets.get());
    // rfind with start 0 can match at the very beginning alone, so the model line has to come
    // first.
    EXPECT_EQ(text.rfind("Model ID: T-1\n", 0), 0u);
    EXPECT_NE(text.find("\tSDPI_001_1_1:   5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tSDPN_000_1:   2\n"), std::string::npos);
    // View 0, kind 5, preset 01, field 4: the keys count presets from 0, so this is the pan of
    // positions[1].
    EXPECT_NE(text.find("\tSDPP_000_5_01_4: 350.000;"), std::string::npos);
    EXPECT_NE(text.find("\tSDPST_000_00_1: 5;\tSDPMS_000_00_1: 10;\n"), std::string::npos);

    auto back = std::make_unique<QnViewPresets[]>(QN_LAYOUT_MAX_VIEWS);
    ASSERT_TRUE(QnParsePresets(text, *layout, back.get()));
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // memcmp covers the whole record, including the members left at 0, so a value read into a
        // wrong field shows up too.
        EXPECT_EQ(std::memcmp(&back[n].home, &presets[n].home, sizeof(QN_PRO_DST_POSI)), 0);
        EXPECT_EQ(back[n].count, presets[n].count);
        for (int pp = 0; pp < back[n].count; ++pp) {
            EXPECT_EQ(std::memcmp(&back[n].positions[pp], &presets[n].positions[pp], sizeof(QN_PRO_DST_POSI)), 0);
            EXPECT_EQ(back[n].dwell_seconds[pp], presets[n].dwell_seconds[pp]);
            EXPECT_EQ(back[n].speed[pp], presets[n].speed[pp]);
        }
    }

    // Another layout's presets are not taken.
    auto untouched = std::make_unique<QnViewPresets[]>(QN_LAYOUT_MAX_VIEWS);
    std::string other = text;
    other.replace(0, std::strlen("Model ID: T-1"), "Model ID: T-2");
    // The refusal has to come before anything is stored: the count stays 0 instead of 2, and the
    // pan word 0 instead of 10.5.
    EXPECT_FALSE(QnParsePresets(other, *layout, untouched.get()));
    EXPECT_EQ(untouched[0].count, 0);
    EXPECT_EQ(FloatWord(untouched[0].home, 3), 0.0f);

    // An empty model stays empty: the word is not taken from the next line,
    // so presets written for such a layout are read back.
    for (const std::string& empty : {std::string("Model ID:\nDSN: 1\n"), std::string("Model ID:\0T-1\n", 14)}) {
        auto bare = NewLayout();
        ASSERT_TRUE(QnParseLayout(empty, *bare));
        EXPECT_STREQ(bare->model, "");
        const std::string written = QnFormatPresets(*bare, presets.get());
        EXPECT_TRUE(QnParsePresets(written, *bare, back.get())) << written;
    }

    // More presets than the table holds are cut to it.
    EXPECT_TRUE(QnParsePresets("Model ID: T-1\nSDPN_000_1: 40\n", *layout, untouched.get()));
    // The count bounds loops over positions, dwell_seconds and speed, so 40 must not be kept as
    // read.
    EXPECT_EQ(untouched[0].count, QN_LAYOUT_MAX_PRESETS);
}

}  // namespace
