// The live unwrap bench's program part: a copy of OstrelS signed in to the
// demo service on the bench's X server, playing the 2048 x 2048 ceiling
// camera, driven by xdotool, its CPU time read from /proc and what it did
// from its daily log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/demo_service.h"

namespace live_bench {

class LiveProgram {
public:
    // `environment` goes before the program's command (as "NAME=value ...").
    LiveProgram(const std::string& folder, const std::string& environment);
    ~LiveProgram();

    // Starts the demo and the program; false, with the reason in `failure`,
    // when either does not come up.
    bool start(std::string& failure);
    // Clicks at (x, y) of the main window until the daily log gains `text`.
    bool clickUntil(int x, int y, const std::string& how, const std::string& text);
    // The program's process id.
    const std::string& pid() const { return pid_; }
    // Everything the program's daily log holds.
    std::string log() const;

private:
    // The main window's id, x and y; empty while there is none.
    std::vector<int> window() const;

    std::string folder_, environment_, data_, pid_;
    std::unique_ptr<testing_support::DemoService> service_;
};

} // namespace live_bench
