// The per-device queries through the facade against the simulated camera
// service on loopback: camsim's management server answers each camera from a
// camera file (firmware text, card values, storage location), the login
// server lists the cameras, a local HTTP server gives the start-up tables.
// The results, stored in the camera table, give the feature flags the
// firmware texts call for.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Depend/qn_folders.h"
#include "app/camera_table.h"
#include "app/device_queries.h"
#include "app/qn_net_api.h"
#include "facade_service.h"
#include "platform/files.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "vqSDK/VlrNetSDK/camsim_peer.h"

namespace {

// One row feeds both sides of the test: the files the simulated servers read and the values the
// camera table must hold afterwards.
struct FileCamera {
    int32_t id;
    const char* firmware; // nullptr: the camera leaves the Wi-Fi request unanswered
    // Pasted into the JSON as it stands, which is why the failing value carries its own quotes.
    const char* storage;  // "0", "1", "3" or "\"fail\""
    int location;         // the "Location" value the user chose, -1 for none
    // Expected featureA, featureB and featureC of the stored record.
    int a, b, c;
    int32_t storageLocation; // what the queries find
};
// The firmware texts step through the feature rules: 3.7.10 gives none, 3.8.10 gives A and B,
// 4.5.71 gives all three. In 1002 and 1003 the user's setting differs from the camera's storage
// value, so mixing up the two would show.
const FileCamera kCameras[] = {
    {1001, "X_V3.7.10", "1", -1, 0, 0, 0, 0},        // no feature B: the location is not asked
    {1002, "X_V3.8.10", "3", 1, 1, 1, 0, 3},
    {1003, "X_V4.5.71", "1", 0, 1, 1, 1, 1},
    {1004, "X_V0.1.2", "3", -1, 0, 0, 0, 0},
    {1005, "X-3.8.10", "3", -1, 0, 0, 0, 0},         // no marker
    {1006, "X_V4.5.71", "\"fail\"", -1, 1, 1, 1, 0}, // the location goes unanswered
    {1007, nullptr, "3", -1, 0, 0, 0, 0},
};
// The card values of every camera in the file.
const int32_t kCard[kTfFieldCount] = {1, 1, 30000, 12000, 0, 0, 0};

// The card list is written out here a second time, so it must change together with kCard, against
// which the stored values are compared.
std::string CameraFileJson()
{
    std::string json = "[";
    for (const FileCamera& c : kCameras) {
        // The text starts as a lone bracket, so a length above 1 means an entry is already there
        // and needs a comma after it.
        if (json.size() > 1) json += ",";
        json += "{\"camera\":" + std::to_string(c.id) + ",\"level\":4,\"address\":\"192.168.1.20\"," +
                (c.firmware != nullptr ? "\"firmware\":\"" + std::string(c.firmware) + "\",\"wifi\":\"HomeNet\""
                                       : std::string("\"wifi\":null")) +
                ",\"card\":[1,1,30000,12000,0,0,0],\"storage\":" + c.storage + ",\"online\":true}";
    }
    return json + "]";
}

// Built from the same rows as the camera file, so the login server lists exactly the cameras that
// the management server can answer for; 1001 gets the identity QN001001.
std::string DeviceFileJson()
{
    std::string json = "[";
    for (const FileCamera& c : kCameras) {
        if (json.size() > 1) json += ",";
        json += "{\"id\":" + std::to_string(c.id) + ",\"identity\":\"QN00" + std::to_string(c.id) +
                "\",\"model\":\"QNP2OW12-360\",\"name\":\"cam" + std::to_string(c.id) + "\",\"text\":\"t\"}";
    }
    return json + "]";
}

// The facade's start-up message.
struct InitHeard {
    std::mutex mutex;
    std::condition_variable changed;
    bool init = false, online = false;
    // Static, to serve as a plain callback; the object comes back through the user pointer given
    // at registration. The lock allows calls from a thread other than the test's.
    static void OnMessage(void*, int32_t id, int32_t, void* user)
    {
        auto* self = static_cast<InitHeard*>(user);
        std::lock_guard<std::mutex> hold(self->mutex);
        if (id == VQ_MSG_INIT_FINISH) self->init = true;
        if (id == VQ_MSG_SERVER_ONLINE) self->online = true;
        self->changed.notify_all();
    }
    // The member pointer picks the flag to wait for. Flags are never cleared, so a message that
    // came before the wait still counts; false means that the time ran out.
    bool Wait(bool InitHeard::*flag)
    {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::milliseconds(testing_support::kEventBoundMs),
                                [&] { return this->*flag; });
    }
};

class DeviceQueries : public ::testing::Test {
protected:
    // The order matters: the input files come before the servers that read them, the servers
    // before Config.ini, which needs their ports, and Config.ini before the facade starts.
    void SetUp() override
    {
        ASSERT_EQ(depend::StartWithoutCopyCheck(), 1) << "the data folder could not be made";
        wchar_t data[260] = {};
        QNGetAppDataPath(data, 260);
        // Narrowing character by character keeps the path intact as long as it is plain ASCII.
        for (const wchar_t* c = data; *c != 0; ++c) dataFolder_ += static_cast<char>(*c);

        ASSERT_TRUE(tables_.Ready()) << "the HTTP server did not start";

        const std::string cameraFile = home_.Path() + "/cameras.json";
        const std::string deviceFile = home_.Path() + "/devices.json";
        platform::WriteWholeFile(cameraFile, CameraFileJson());
        platform::WriteWholeFile(deviceFile, DeviceFileJson());
        // The management server goes first because the login server is given its port on the
        // command line.
        mgr_ = std::make_unique<netsdk_test::CamsimServer>("mgr", "--camera-file " + cameraFile);
        login_ = std::make_unique<netsdk_test::CamsimLogin>("--account demo:secret --device-file " + deviceFile +
                                                            " --mgr-port " + std::to_string(mgr_->Port()));
        ASSERT_TRUE(mgr_->Port() != 0 && login_->Port() != 0) << "the simulated service did not start";

        std::string config = app_test::ServiceSection("127.0.0.1", login_->Port(), tables_) + "[Location]\n";
        for (const FileCamera& c : kCameras) {
            // Zero is a real choice, as for 1003, so only a negative value leaves the camera
            // without a line.
            if (c.location >= 0) config += std::to_string(c.id) + "=" + std::to_string(c.location) + "\n";
        }
        platform::WriteWholeFile(dataFolder_ + "/Config.ini", config);

        vqRegisterSDK(7, "");
        // Set before the next assertion can end SetUp: TearDown runs even after a fatal failure
        // and must then close what was registered, but nothing if SetUp stopped earlier.
        registered_ = true;
        // Registered ahead of vqInit so that the start-up message cannot slip by unheard.
        vqSetMessageCallback(&InitHeard::OnMessage, &heard_);
        vqLoadCameraTypeFile((dataFolder_ + "/User/type.json.txt").c_str(), dataFolder_.c_str());
        ASSERT_EQ(vqInit(""), 1);
        ASSERT_TRUE(heard_.Wait(&InitHeard::init)) << "the facade did not start";
        vqAccount account{};
        std::strcpy(account.account, "demo");
        std::strcpy(account.password, "secret");
        uint32_t id = 0;
        ASSERT_EQ(vqSignIn(&account, &id), 1) << vqGetLastError();
        // Signing in is not enough: the queries are answered by the management server, so its
        // connection is awaited as well.
        ASSERT_TRUE(heard_.Wait(&InitHeard::online)) << "the management server was not reached";
    }
    void TearDown() override
    {
        if (registered_) {
            vqSignOut();
            // The callback holds a pointer to heard_, which dies with the fixture, so it is taken
            // back first.
            vqSetMessageCallback(nullptr, nullptr);
            EXPECT_EQ(vqDestroy(), 0);
        }
    }

    // Declaration order counts: appData_ reads the path of home_ while being built, and both exist
    // before SetUp asks for the data folder.
    testing_support::TempFolder home_;
    testing_support::ScopedEnv appData_{"APPDATA", home_.Path().c_str()};
    app_test::TableServer tables_{"test"};
    std::string dataFolder_;
    std::unique_ptr<netsdk_test::CamsimServer> mgr_;
    std::unique_ptr<netsdk_test::CamsimLogin> login_;
    InitHeard heard_;
    bool registered_ = false;
};

TEST_F(DeviceQueries, FirmwareTextsGiveTheFeaturesAndTheStorageLocation)
{
    // The call takes no buffer size, so the buffer has the list's full capacity.
    std::vector<vqCameraEntry> entries(kVqCameraListCapacity);
    int count = 0;
    ASSERT_EQ(vqGetCameras(entries.data(), &count), 1);
    ASSERT_EQ(count, static_cast<int>(std::size(kCameras)));
    CameraTable table;
    table.Fill(entries.data(), count, "test", "DE");

    for (const FileCamera& c : kCameras) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(table.SetOnline(c.id, true).wantsQuery);
        // The answers come back as a value; the table learns of them only through
        // StoreQueryResult, so the snapshot has to follow it.
        const DeviceQueryResult result = QueryDevice(c.id);
        EXPECT_EQ(result.wifiRead, c.firmware != nullptr);
        EXPECT_TRUE(result.tfRead);
        table.StoreQueryResult(c.id, result);

        QnCameraRecord record{};
        ASSERT_TRUE(table.Snapshot(c.id, &record));
        EXPECT_EQ(record.featureA, c.a);
        EXPECT_EQ(record.featureB, c.b);
        EXPECT_EQ(record.featureC, c.c);
        // For 1001 the file says 1 but 0 is expected, as without feature B the question is not
        // put; 1002 has the feature and gets its 3.
        EXPECT_EQ(record.storageLocation, c.storageLocation);
        EXPECT_EQ(record.locationSetting, c.location);
        EXPECT_EQ(record.tfInfoValid, 1);
        EXPECT_EQ(std::memcmp(record.tfInfo, kCard, sizeof kCard), 0);
        if (c.firmware != nullptr) {
            EXPECT_EQ(record.infoRead, 1);
            EXPECT_EQ(record.queried, 1);
            EXPECT_EQ(WifiWord(record, kWifiLevelWord), 4);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.wifiInfo) + kWifiFirmwareAt), c.firmware);
        } else {
            // Camera 1007 did deliver its card values, yet it does not count as queried: the
            // missing Wi-Fi record alone keeps it on the list.
            EXPECT_EQ(record.infoRead, 0);
            EXPECT_EQ(record.queried, 0);
            EXPECT_EQ(WifiWord(record, kWifiLevelWord), -1);
        }
    }
    // Only the camera whose Wi-Fi record did not come is still to be asked.
    EXPECT_EQ(table.CamerasToQuery(), std::vector<int32_t>{1007});
}

} // namespace
