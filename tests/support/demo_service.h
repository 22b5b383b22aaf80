// The demo service of scripts/demo-service.sh (tools/demo/demo_service.py),
// started for a test in a folder of the test's own and stopped as Ctrl-C
// would stop it. Its facts (ports, data folder, cameras, process ids) come
// from the JSON file it writes once it is up.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/files.h"
#include "support/ended_at_exit.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/text_pattern.h"

namespace testing_support {

// The first `"name": value` of a JSON text (a number or a quoted text);
// empty when there is none.
inline std::string JsonMember(const std::string& json, const std::string& name)
{
    // A group that took no part is empty: a quoted value is in 2, a number in 3.
    const auto m = TextPattern("\"" + name + "\": (\"([^\"]*)\"|(\\d+))").Search(json);
    if (m.empty()) return {};
    return m[2] + m[3];
}

// The whole text of a file, empty when it cannot be read.
inline std::string FileText(const std::string& path)
{
    auto text = platform::ReadWholeFile(path);
    return text ? *text : std::string();
}

// The command line of the service with its files in `folder`. Its pictures
// come from the clips the build made (tools/demo/CMakeLists.txt) where it
// made them.
inline std::string DemoServiceCommand(const std::string& folder, const std::string& options)
{
    return "exec /usr/bin/python3 " OSTRELS_SOURCE_DIR "/tools/demo/demo_service.py --folder " + folder +
           "/service --clip-folder " OSTRELS_BINARY_DIR "/tools/demo/clips --info-file " + folder + "/info.json " +
           options;
}

// The --seconds of a test's service: later than any test binary may run (the
// longest CTest time-out), so that only one that ended early, leaving its
// service behind, sees the service end by itself.
inline const std::string kServiceLifetime = "--seconds 660";

class DemoService {
public:
    // `options` as the script takes them; give kServiceLifetime, so that the
    // service ends by itself should the test end early. Its output goes to
    // "<folder>/out.txt".
    DemoService(const std::string& folder, const std::string& options)
        : folder_(folder), peer_(StartIn(folder, options))
    {
        if (peer_->Ready()) facts_ = FileText(folder + "/info.json");
        // It runs on after its standard input closes: a test that ends
        // without Stop() ends it by its pid.
        EndAtExit(std::atoi(Member("pid").c_str()));
    }
    ~DemoService() { Stop(); }
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    bool Ready() const { return peer_ && peer_->Ready() && !facts_.empty(); }
    const std::string& Facts() const { return facts_; }
    std::string Member(const std::string& name) const { return JsonMember(facts_, name); }
    // The process id of a peer the service started ("lan_camera",
    // "video_server", "mgr", "login", "time_server"), or of the service
    // itself ("pid"), which serves the web tables on a thread of its own;
    // 0 when it is not known.
    int Pid(const std::string& peer) const
    {
        const std::size_t peers = facts_.find("\"peers\"");
        const std::string pid = peer == "pid"                ? Member("pid")
                                : peers == std::string::npos ? std::string()
                                                             : JsonMember(facts_.substr(peers), peer);
        return std::atoi(pid.c_str());
    }
    std::string Output() const { return FileText(folder_ + "/out.txt"); }
    // Ctrl-C, unless it already ended, then waits for the service to end.
    void Stop()
    {
        const std::string pid = Member("pid");
        // A test may have sent its own Ctrl-C; the number may be another
        // process's by now.
        if (!pid.empty() && FileText("/proc/" + pid + "/cmdline").find("demo_service.py") != std::string::npos) {
            RunCommand("kill -INT " + pid + " 2>/dev/null");
        }
        peer_.reset();
        ForgetAtExit(std::atoi(pid.c_str()));
    }

private:
    // A service started again in the folder of an earlier one is ready once
    // it wrote its own facts, not at once on that one's.
    static std::unique_ptr<PeerProcess> StartIn(const std::string& folder, const std::string& options)
    {
        platform::RemoveFile(folder + "/info.json");
        return std::make_unique<PeerProcess>(DemoServiceCommand(folder, options) + " > " + folder + "/out.txt 2>&1",
                                             folder + "/info.json", 60);
    }

    std::string folder_;
    std::unique_ptr<PeerProcess> peer_;
    std::string facts_;
};

} // namespace testing_support
