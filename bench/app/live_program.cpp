/*
 * Runs the real program against a demo service and works its window from outside: xdotool finds,
 * measures and clicks it, and the log files tell what happened. start comes first, because it sets
 * the data folder and process id that window, log and clickUntil depend on.
 */
#include "live_program.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "live_window.h"
#include "platform/processes.h"
#include "support/run_command.h"
#include "support/wait_until.h"

namespace live_bench {
namespace {

namespace fs = std::filesystem;
using testing_support::RunCommand;

constexpr int kClipSeconds = 4;
constexpr int kStartBoundMs = 60000;

} // namespace

LiveProgram::LiveProgram(const std::string& folder, const std::string& environment)
    : folder_(folder), environment_(environment)
{}

LiveProgram::~LiveProgram()
{
    // Runs before the members are destroyed, so the program is told to stop while service_ still
    // exists. An empty id means there is no process to stop.
    if (!pid_.empty()) RunCommand("kill " + pid_ + " 2>/dev/null");
}

bool LiveProgram::start(std::string& failure)
{
    service_ = std::make_unique<testing_support::DemoService>(
        folder_, "--cameras 1 --picture-size " + std::to_string(kSide) + " --clip-seconds " +
                     std::to_string(kClipSeconds) + " " + testing_support::kServiceLifetime);
    if (!service_->Ready()) {
        failure = "the demo service did not start: " + service_->Output();
        return false;
    }
    // A copy under a name of its own (the whole process id, as the tests
    // name theirs), with what the build puts beside the program.
    const fs::path built = fs::path(OSTRELS_PATH).parent_path(), app = folder_ + "/app";
    const std::string name = "OstrelS" + std::to_string(platform::CurrentProcessId());
    std::error_code error;
    fs::create_directories(app, error);
    // One error code runs through all the copying: after the first failure the remaining steps are
    // skipped and that error is reported.
    for (const char* part : {"Res", "DPTZtemplate"})
        if (!error) fs::copy(built / part, app / part, fs::copy_options::recursive, error);
    if (!error) fs::copy_file(OSTRELS_PATH, app / name, error);
    if (error) {
        failure = "the program could not be copied: " + error.message();
        return false;
    }
    data_ = service_->Member("appdata") + "/OstrelS";
    // The shell starts the program in the background and prints its process id; sending the
    // program's own output to a file leaves the id as the only output.
    pid_ = testing_support::Chomp(RunCommand(environment_ + " APPDATA='" + service_->Member("appdata") +
                                             "' QT_QPA_PLATFORM=xcb '" + (app / name).string() + "' >'" + folder_ +
                                             "/program.txt' 2>&1 & echo $!")
                                      .output);
    if (!testing_support::WaitUntil([&] { return !window().empty(); }, kStartBoundMs, 200)) {
        failure = "the program showed no main window: " + testing_support::FileText(folder_ + "/program.txt");
        return false;
    }
    return true;
}

std::vector<int> LiveProgram::window() const
{
    const auto ids = RunCommand("xdotool search --onlyvisible --pid " + pid_ + " 2>/dev/null").output;
    std::istringstream list(ids);
    for (std::string id; list >> id;) {
        const auto geometry = RunCommand("xdotool getwindowgeometry --shell " + id).output;
        int x = 0, y = 0, w = 0, h = 0;
        // The window number is parsed but not counted, hence 4. Smaller visible windows of the
        // process are passed over.
        if (std::sscanf(geometry.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y, &w, &h) == 4 &&
            w >= 1024 && h >= 672)
            return {std::stoi(id), x, y};
    }
    return {};
}

std::string LiveProgram::log() const
{
    std::string all;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(data_ + "/Log", error))
        if (entry.path().filename().string().size() == 12) all += testing_support::FileText(entry.path().string());
    return all;
}

bool LiveProgram::clickUntil(int x, int y, const std::string& how, const std::string& text)
{
    // Text logged before this call does not count. The offset is taken once, so a late answer to
    // an earlier click still ends the wait.
    const size_t from = log().size();
    return testing_support::WaitUntil(
        [&] {
            // Looked up for each try, since the window may have moved. The detour through 0 0
            // makes the pointer really move even if it already rests on the target. A try that
            // brings no matching text within 5 seconds is followed by another, so the action can
            // happen more than once.
            const std::vector<int> w = window();
            if (w.empty()) return false;
            RunCommand("xdotool mousemove 0 0 mousemove " + std::to_string(w[1] + x) + " " + std::to_string(w[2] + y) +
                       " " + how);
            return testing_support::WaitUntil([&] { return log().find(text, from) != std::string::npos; }, 5000, 20);
        },
        kStartBoundMs, 0);
}

} // namespace live_bench
