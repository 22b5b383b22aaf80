// The cloud tests' common ground: the real OstrelS against the demo service
// whose cameras keep their records in a moto_server store that checks every
// signature, the store's segments of the tests' own making, and a relay in
// front of the store that a test takes away or makes hang.
#pragma once

#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "program_fixture.h"
#include "program_plays.h"
#include "shown_pictures.h"
#include "support/child_process.h"
#include "support/cloud_day_fixture.h"
#include "support/demo_service.h"
#include "support/installed_tools.h"
#include "support/moto_store_fixture.h"
#include "time_line_looks.h"

namespace program_test {

constexpr int kSecondsApart = 10; // one segment a ten-second slot of the day's index

// The bar's play button, as a picture of its own.
inline ddshow_test::Bgr24Image PlayButton(const ddshow_test::Bgr24Image& main)
{
    ddshow_test::Bgr24Image button;
    button.width = button.height = 24;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const uint8_t* p = main.at(BarButtonX(0) - 12 + x, kBarButtonY - 12 + y);
            button.bytes.insert(button.bytes.end(), p, p + 3);
        }
    return button;
}

inline bool Same(const ddshow_test::Bgr24Image& a, const ddshow_test::Bgr24Image& b)
{
    return a.width == b.width && a.height == b.height && a.bytes == b.bytes;
}

class ProgramCloud : public ProgramPlays {
protected:
    // `count` one-second segments of today's `hour` of the test source, one a
    // ten-second slot: stamped hour:00:00, hour:00:10, ...
    bool PutSegments(const cloud_test::Store& store, int hour, int count)
    {
        const cloud_test::CloudDayFixture fixture(cloudFiles_);
        const platform::CivilTime now = platform::LocalNow();
        const cloud_test::CloudDate today{now.year, now.month, now.day};
        cloud_test::SegmentPicture picture = cloud_test::TestSourcePicture();
        picture.input = "-f lavfi -i \"" + NumberedTestSource(picture.width, picture.height, count) + "\"";
        if (!fixture.MakeTone()) return false;
        std::vector<int> slots;
        for (int k = 0; k < count; ++k) {
            const int slot = hour * 360 + k; // the index counts ten-second slots
            const int second = k * kSecondsApart;
            const uint32_t stamp = cloud_test::PackedSeiTime(today, hour, second / 60, second % 60);
            if (!fixture.MakeSegment(k, stamp, picture) ||
                !fixture.PutSegment(store, today, slot, "seg" + std::to_string(k) + ".264"))
                return false;
            slots.push_back(slot);
        }
        return fixture.PutDayIndex(store, today, slots);
    }

    // The demo service whose camera keeps its records in the store that
    // `storeFile` names, the program signed in to it, the camera played live
    // and then its records of today up to `hour` on the time line.
    void StartWithRecordsUpTo(const std::string& storeFile, int hour, const std::string& tag)
    {
        ASSERT_NO_FATAL_FAILURE(startOnDemo(service_, program_, tag,
                                            "--cameras 1 --cloud-only --clip-seconds 2 " +
                                                std::string(testing_support::kServiceLifetime) + " --cloud-store " +
                                                cloud_test::Quote(storeFile)));
        ASSERT_TRUE(playsFirstCameraLive("live")) << program_->output();
        // A click a program under a sanitizer on a busy machine took late is
        // not made again while it may still come.
        const auto taken = [&] { return logged("WorkMode:1 m_iLastMode:"); };
        const std::size_t modes = taken();
        ASSERT_TRUE(WaitUntil(
            [&] {
                click(main_, ModeX(1), kModeY);
                return WaitUntil([&] { return taken() > modes; });
            },
            kStartBoundMs, 0))
            << "the records mode was not taken\n"
            << dailyLog();
        ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main_, hour); }, kStartBoundMs))
            << "the cloud segments did not reach the time line\n"
            << dailyLog();
    }

    // Clicks the hour band at `hour` until the program asks for a play there.
    bool AsksToPlayFrom(int hour)
    {
        const std::size_t asked = logged("FileIndex:");
        return WaitUntil(
            [&] {
                click(main_, HourBandX(hour), kHourBandY);
                return WaitUntil([&] { return logged("FileIndex:") > asked; }, 3000, 50);
            },
            kStartBoundMs, 0);
    }

    // The program reaches the store through an address of the test's own:
    // store_relay.py in front of it, on `port` (a free one when empty), which
    // a test takes away (kills) or holds (stops) by the relay's pid. Null
    // when it did not start.
    std::unique_ptr<testing_support::ChildProcess> StartRelay(const cloud_test::Store& store,
                                                              const std::string& port = {})
    {
        std::remove(relayPortFile_.c_str());
        auto relay = std::make_unique<testing_support::ChildProcess>(
            "/usr/bin/python3 " + cloud_test::Quote(cloud_test::SourcePath("tools/cloudsim/store_relay.py")) +
            " --target " + store.endpoint.substr(store.endpoint.find("//") + 2) + " --port-file " +
            cloud_test::Quote(relayPortFile_) + " --state-file " + cloud_test::Quote(relayStateFile_) +
            (port.empty() ? "" : " --port " + port));
        return WaitUntil([&] { return platform::PathExists(relayPortFile_); }) ? std::move(relay) : nullptr;
    }
    // The store made to hang by its relay (it takes every connection and
    // answers none) while this lives, forwarding again at its end.
    class HungStore {
    public:
        HungStore(const testing_support::ChildProcess& relay, std::string stateFile)
            : pid_(relay.Pid()), stateFile_(std::move(stateFile))
        {
            hung_ = ::kill(pid_, SIGUSR1) == 0 && WaitUntil([&] { return State() == "hung"; });
        }
        ~HungStore()
        {
            ::kill(pid_, SIGUSR2);
            WaitUntil([&] { return State() == "forwarding"; });
        }
        bool hung() const { return hung_; }

    private:
        std::string State() const { return Chomp(cloud_test::ReadFile(stateFile_)); }
        int pid_;
        std::string stateFile_;
        bool hung_ = false;
    };
    std::unique_ptr<HungStore> Hang(const testing_support::ChildProcess& relay)
    {
        auto hung = std::make_unique<HungStore>(relay, relayStateFile_);
        EXPECT_TRUE(hung->hung()) << "the store's relay did not hang";
        return hung;
    }
    // The port the relay listens on.
    std::string RelayPort() const { return Chomp(cloud_test::ReadFile(relayPortFile_)); }
    // A store file that names the relay in the store's place.
    std::string RelayedStoreFile(const cloud_test::Store& store) const
    {
        std::string relayed = cloud_test::ReadFile(store.stateFile);
        relayed.replace(relayed.find(store.endpoint), store.endpoint.size(), "http://127.0.0.1:" + RelayPort());
        const std::string file = dir_.Path() + "/relayed_store.txt";
        cloud_test::WriteFile(file, relayed);
        return file;
    }

    ddshow_test::Bgr24Image shotOfMain(const std::string& name)
    {
        ddshow_test::Bgr24Image image;
        EXPECT_TRUE(grab(main_, name, image)) << name;
        keep(name, image);
        return image;
    }

    cloud_test::TempFolder cloudFiles_;
    std::string relayPortFile_ = dir_.Path() + "/relay.port";
    std::string relayStateFile_ = dir_.Path() + "/relay.state";
    std::unique_ptr<testing_support::DemoService> service_;
    std::unique_ptr<ProgramCopy> program_;
};

} // namespace program_test
