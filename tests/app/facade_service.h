// Pieces of the simulated service that the facade's tests start it against:
// the local HTTP server with the start-up tables (camera types, lenses, the
// region) and the "Service" section of Config.ini that points the facade at
// the servers on loopback.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/processes.h"
#include "support/peer_process.h"
#include "support/temp_folder.h"

namespace app_test {

// The web server's tables: one camera type, no lenses, `region` as the
// region prefix.
class TableServer {
public:
    explicit TableServer(const std::string& region)
    {
        const std::string files = web_.Path() + "/files/Index";
        std::filesystem::create_directories(files);
        platform::WriteWholeFile(files + "/showCameraType", kCameraTypes);
        platform::WriteWholeFile(files + "/getLensConfig", "[]");
        platform::WriteWholeFile(files + "/GetUrlPrefix", region);
        server_ = std::make_unique<testing_support::PeerProcess>(
            "exec /usr/bin/python3 " OSTRELS_SOURCE_DIR "/tools/cloudsim/status_server.py " + web_.Path() + " " +
                web_.Path() + "/files",
            web_.Path() + "/port.txt", 30);
    }

    bool Ready() const { return server_->Ready(); }
    std::string Port() const { return platform::ReadWholeFile(web_.Path() + "/port.txt").value_or(""); }

    static constexpr const char* kCameraTypes = "[{\"camera_type\":\"QNP2OW12\",\"series\":1}]";

private:
    testing_support::TempFolder web_;
    std::unique_ptr<testing_support::PeerProcess> server_;
};

// The "Service" section: the login server at `loginHost`:`loginPort`, the web
// server of `tables`, and a UDP port range of this process's own.
inline std::string ServiceSection(const std::string& loginHost, int loginPort, const TableServer& tables)
{
    const int first = 30000 + (platform::CurrentProcessId() % 700) * 40;
    return "[Service]\nLoginHost=" + loginHost + "\nWebServer=http://127.0.0.1:" + tables.Port() +
           "/\nLoginPort=" + std::to_string(loginPort) + "\nUdpPortFirst=" + std::to_string(first) +
           "\nUdpPortLast=" + std::to_string(first + 39) + "\n";
}

} // namespace app_test
