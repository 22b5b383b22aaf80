// Circle finding against numpy's least squares, and panorama proportions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "dewarp_test_support.h"
#include "support/temp_folder.h"

using namespace dewarp_test;

namespace {

// Rim points go to the circle finder, which hands back a centre and radius scaled to the frame
// asked for. The first test uses exact circles and inputs that determine none. The second writes
// 200 noisy rims into one Python script and reads its output back in the same order, one line per
// rim. The last test turns to panorama sizes and is the one that needs an engine.
TEST(CircleFit, KnownCasesAndDegenerateInput)
{
    const int32_t frame[2] = {400, 400};
    float centre[2] = {-1, -1}, radius = -1;
    // The points are measured in a 200 by 200 frame and the answer is asked for in 400 by 400, so
    // a radius of 100 comes back as 200.
    const QN_PRO_POINT four[4] = {{100, 0, 200, 200}, {0, 100, 200, 200}, {-100, 0, 200, 200}, {0, -100, 200, 200}};
    qn_pro_FindCincle_InScene(four, 4, frame, centre, &radius);
    EXPECT_NEAR(centre[0], 0, 1e-4);
    EXPECT_NEAR(centre[1], 0, 1e-4);
    EXPECT_NEAR(radius, 200, 1e-4);

    // Points past the 64th are not read.
    std::vector<QN_PRO_POINT> many;
    for (int i = 0; i < 64; ++i)
        many.push_back({float(50 + 30 * std::cos(i * 0.1)), float(60 + 30 * std::sin(i * 0.1)), 400, 400});
    // These lie far off the circle of radius 30, so reading even one of them would pull the fit
    // away from it.
    for (int i = 0; i < 6; ++i) many.push_back({1000, 1000, 400, 400});
    qn_pro_FindCincle_InScene(many.data(), 70, frame, centre, &radius);
    EXPECT_NEAR(centre[0], 50, 1e-3);
    EXPECT_NEAR(radius, 30, 1e-3);

    struct Case {
        const char* what;
        std::vector<QN_PRO_POINT> points;
    };
    // The last entry's three points do lie on a circle of radius 5; it is their zero frame size,
    // which leaves nothing to scale by, that must give zeros.
    const Case degenerate[] = {
        {"two points", {{1, 2, 10, 10}, {3, 4, 10, 10}}},
        {"collinear", {{0, 0, 10, 10}, {1, 1, 10, 10}, {2, 2, 10, 10}, {3, 3, 10, 10}}},
        {"no reference size", {{0, 5, 0, 0}, {5, 0, 0, 0}, {0, -5, 0, 0}}},
    };
    for (const Case& c : degenerate) {
        // Starting from -1 shows that the zeros are written by this call and not left from the one
        // before.
        centre[0] = centre[1] = radius = -1;
        qn_pro_FindCincle_InScene(c.points.data(), static_cast<int>(c.points.size()), frame, centre, &radius);
        EXPECT_EQ(centre[0], 0) << c.what;
        EXPECT_EQ(centre[1], 0) << c.what;
        EXPECT_EQ(radius, 0) << c.what;
    }
    qn_pro_FindCincle_InScene(four, 4, nullptr, centre, &radius);
    EXPECT_EQ(radius, 0);
    qn_pro_FindCincle_InScene(four, 4, frame, nullptr, nullptr);
}

// The same algebraic fit by numpy.linalg.lstsq on noisy rims.
TEST(CircleFit, AgreesWithNumpyLstsq)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0, 1), noise(-0.5, 0.5);
    std::string script = "import numpy as np\n";
    std::vector<std::vector<QN_PRO_POINT>> sets;
    for (int k = 0; k < 200; ++k) {
        const double cx = 200 + 1800 * unit(random), cy = 200 + 1400 * unit(random), r = 100 + 900 * unit(random);
        // This gives 3 to 64 points: fewer fix no circle, and past 64 the finder would stop
        // reading while numpy used them all.
        const int n = 3 + static_cast<int>(unit(random) * 62);
        std::vector<QN_PRO_POINT> points;
        std::ostringstream xs, ys;
        // Nine significant digits carry a float through text unchanged, so both fits see the same
        // points.
        xs.precision(9);
        ys.precision(9);
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * unit(random);
            const float x = static_cast<float>(cx + r * std::cos(a) + noise(random));
            const float y = static_cast<float>(cy + r * std::sin(a) + noise(random));
            points.push_back({x, y, 2048, 2048});
            xs << double(x) << ",";
            ys << double(y) << ",";
        }
        sets.push_back(points);
        script += "x = np.array([" + xs.str() + "]); y = np.array([" + ys.str() + "])\n";
        // Solves x*x + y*y + d*x + e*y + f = 0 for d, e and f. With d = -6, e = -8, f = 0 the
        // centre is (3, 4) and the radius sqrt(100) / 2 = 5.
        script += "d, e, f = np.linalg.lstsq(np.c_[x, y, np.ones_like(x)], -(x*x + y*y), rcond=None)[0]\n";
        script += "print(-d / 2, -e / 2, np.sqrt(d*d + e*e - 4*f) / 2)\n";
    }
    const testing_support::TempFolder scratch;
    const std::string path = scratch.Path() + "/circle_oracle.py";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    std::fclose(f);
    std::istringstream lines(run_capture("/usr/bin/python3 " + path));
    const int32_t frame[2] = {2048, 2048};
    for (const auto& points : sets) {
        double ex, ey, er;
        ASSERT_TRUE(lines >> ex >> ey >> er) << "/usr/bin/python3 with numpy is needed";
        float centre[2], radius;
        qn_pro_FindCincle_InScene(points.data(), static_cast<int>(points.size()), frame, centre, &radius);
        EXPECT_NEAR(centre[0], ex, 0.05);
        EXPECT_NEAR(centre[1], ey, 0.05);
        EXPECT_NEAR(radius, er, 0.05);
    }
}

TEST(ArcRate, PanoramaProportions)
{
    QN_PRO_ENGINE* engine = nullptr;
    QN_PRO_ENGINE_PARA p = engine_para(0x10000, 1280, 720, 640, 360, 360, 90);
    ASSERT_EQ(qn_pro_CreateEngine(&engine, &p), 0);
    int32_t size[2] = {1280, 0};
    ASSERT_EQ(qn_pro_Arc_GetRate(engine, size, 360, 0, 60), 0);
    EXPECT_EQ(size[1], 213);
    int32_t tall[2] = {0, 213};
    // A zero marks the side to work out. 1280 * 60 / 360 is 213.3, cut to 213; going back, 213 * 6
    // gives 1278, so the round trip loses two pixels.
    ASSERT_EQ(qn_pro_Arc_GetRate(engine, tall, 360, 0, 60), 0);
    EXPECT_EQ(tall[0], 1278);
    int32_t neither[2] = {0, 0};
    ASSERT_EQ(qn_pro_Arc_GetRate(engine, neither, 180, 5, 5), 0) << "an empty range shows all the lens sees";
    EXPECT_EQ(neither[0], 31416);
    EXPECT_EQ(neither[1], 10472);
    // The first call filled in the height, so size now holds 1280 and 213 and leaves nothing to
    // work out.
    EXPECT_EQ(qn_pro_Arc_GetRate(engine, size, 360, 0, 60), 2) << "both sizes given";
    EXPECT_EQ(qn_pro_Arc_GetRate(engine, tall, 0, 0, 60), 2);
    EXPECT_EQ(qn_pro_Arc_GetRate(nullptr, tall, 360, 0, 60), 2);
    qn_pro_DestroyEngine(engine);
}

}  // namespace
