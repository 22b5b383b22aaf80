// The camera table under its real traffic: an SDK thread toggles online
// states without waiting for the lock while the sign-in worker refills the
// table and stores query results and the GUI thread takes copies. Every copy
// is whole (its texts belong to its camera) and consistent (`queried` only
// on line); the thread sanitizer sees no race.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/camera_table.h"

namespace {

constexpr int kToggles = 1000;
constexpr int kCameras = 8;
// Upper bound for the other threads' loops, should the toggles never end.
constexpr int kMostRounds = 200000;

std::vector<QnCameraEntry> Entries(int first)
{
    std::vector<QnCameraEntry> entries(kCameras);
    for (int i = 0; i < kCameras; ++i) {
        QnCameraEntry& entry = entries[i];
        entry.cameraId = first + i;
        std::snprintf(entry.name, sizeof entry.name, "cam%d", entry.cameraId);
        std::snprintf(entry.model, sizeof entry.model, "Q-HY%d", entry.cameraId);
    }
    return entries;
}

// A copy that mixes two cameras or breaks the state rules.
std::string Fault(const QnCameraRecord& record)
{
    const std::string name = "cam" + std::to_string(record.entry.cameraId);
    if (std::strncmp(record.entry.name, name.c_str(), sizeof record.entry.name) != 0) return "torn entry " + name;
    if (record.online != 0 && record.online != 1 && record.online != kCameraStateUnknown) return "bad online state";
    if (record.queried && record.online != 1) return "queried while not on line";
    if (record.hMarked != 1) return "lost the H mark";
    return {};
}

TEST(CameraTableThreads, TogglesFillsCopiesAndResultsDoNotRace)
{
    CameraTable table;
    // Two lists that share half their cameras, so that toggled ids move.
    const std::vector<QnCameraEntry> lists[] = {Entries(100), Entries(104)};
    table.Fill(lists[0].data(), kCameras, "eu", "DE");
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::string firstFault;
    std::atomic<int> changes{0};
    // All three start together, and the toggles give way after each, so
    // that they fall between the other threads' steps.
    std::atomic<int> started{0};
    auto startTogether = [&started] {
        started.fetch_add(1);
        while (started.load() < 3) std::this_thread::yield();
    };

    std::thread sdk([&] {
        startTogether();
        // On a loaded machine every toggle may fall into one refill, which
        // hides the cameras: the toggles go on until one of them counted.
        for (int i = 0; i < kToggles || (changes.load() == 0 && i < kMostRounds); ++i) {
            const OnlineChange change = table.SetOnline(100 + i % 12, (i / 12) % 2 == 0);
            if (change.changed) changes.fetch_add(1);
            std::this_thread::yield();
        }
        done.store(true);
    });
    std::thread worker([&] {
        DeviceQueryResult result;
        result.wifiRead = result.tfRead = true;
        std::memcpy(result.wifiInfo + kWifiFirmwareAt, "X_V4.5.71", 9);
        startTogether();
        for (int round = 0; round < kMostRounds && !done.load(); ++round) {
            if (round % 16 == 0) table.Fill(lists[round / 16 % 2].data(), kCameras, "eu", "DE");
            for (int32_t camera : table.CamerasToQuery()) {
                if (table.IsShared(camera)) table.MarkQueried(camera);
                else table.StoreQueryResult(camera, result);
            }
        }
    });
    std::thread gui([&] {
        startTogether();
        for (int round = 0; round < kMostRounds && !done.load(); ++round) {
            for (const QnCameraRecord& record : table.SnapshotAll()) {
                const std::string fault = Fault(record);
                if (!fault.empty() && faults.fetch_add(1) == 0) firstFault = fault;
            }
            QnCameraRecord one{};
            if (table.Snapshot(104, &one)) {
                const std::string fault = Fault(one);
                if (!fault.empty() && faults.fetch_add(1) == 0) firstFault = fault;
            }
            table.Online(105);
            table.AnyOfType(2);
        }
    });
    sdk.join();
    worker.join();
    gui.join();
    EXPECT_EQ(faults.load(), 0) << firstFault;
    EXPECT_GT(changes.load(), 0);

    // Settled: the last list holds its cameras, and one more round of states
    // behaves as on a quiet table.
    for (const QnCameraRecord& record : table.SnapshotAll()) EXPECT_EQ(Fault(record), "");
    table.Fill(lists[1].data(), kCameras, "eu", "DE");
    for (int i = 0; i < kCameras; ++i) EXPECT_TRUE(table.SetOnline(104 + i, true).wantsQuery);
    EXPECT_EQ(table.CamerasToQuery().size(), static_cast<size_t>(kCameras));
}

} // namespace
