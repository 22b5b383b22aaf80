// The README's run command as a newcomer runs it, from the checkout, on a
// private X server: `bash scripts/run-demo.sh` sets the machine up, builds
// the program and starts it signed in to the demo service. Built here only in
// the run command's own folder, where the test command built everything
// before: the run command must find nothing left to build (its settings are
// the test command's), the program must sign in by itself and play a camera
// with a moving picture, and closing it must end the whole command. A break
// anywhere on the way (set-up, configure, build, service, start) fails here.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "program_fixture.h"
#include "support/daily_log.h"

namespace {

using namespace program_test;

class TheRunCommand : public ProgramDay {
protected:
    // The program the run command started: the demo service's child.
    std::string ProgramPid(const std::string& servicePid) const
    {
        return Chomp(testing_support::RunCommand("pgrep -P " + servicePid + " -x OstrelS").output);
    }
    // The processes named OstrelS other than `program`, by pid.
    std::string OtherCopies(const std::string& program) const
    {
        std::string others;
        std::istringstream pids(testing_support::RunCommand("pgrep -x OstrelS").output);
        for (std::string pid; pids >> pid;)
            if (pid != program) others += (others.empty() ? "" : ", ") + pid;
        return others;
    }
};

TEST_F(TheRunCommand, BuildsNothingMoreSignsInAndPlaysAMovingPicture)
{
    ASSERT_TRUE(testing_support::Installed({"pgrep"}));
    // What the newcomer types, in a script of the test's own, so that the
    // service (which the command becomes) is this test's child.
    const std::string folder = dir_.Path() + "/demo";
    const std::string script = dir_.Path() + "/run-demo";
    std::ofstream(script) << "#!/bin/sh\ncd '" OSTRELS_SOURCE_DIR
                             "' && exec bash scripts/run-demo.sh --cameras 1 "
                             "--picture-size 512 --seconds 600 --folder '"
                          << folder << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto command = start("run_command", script);

    std::string program;
    ASSERT_TRUE(WaitUntil([&] { return !(program = ProgramPid(command->pid())).empty() || command->ended(); },
                          10 * kStartBoundMs, 100))
        << "the run command started no program\n"
        << command->output();
    ASSERT_FALSE(program.empty()) << "the run command ended\n" << command->output();
    // Copies are counted by name on the whole machine, and this one has the
    // newcomer's: beside another OstrelS (a user's, or the run command of
    // another suite on this machine) it is refused as a second copy.
    const std::string others = OtherCopies(program);
    if (!others.empty())
        GTEST_SKIP() << "another OstrelS runs on this machine (pid " << others
                     << "), beside which the run command's program is a second copy";
    EXPECT_NE(command->output().find("ninja: no work to do."), std::string::npos)
        << "the run command built what the test command had built, or built it otherwise\n"
        << command->output();

    mine_ = "--pid " + program;
    useHome(folder + "/appdata");
    ASSERT_TRUE(waitForWindow(mine_, main_, 1024, 672)) << command->output();
    ASSERT_TRUE(waitForWindow(mine_, video_, kVideoWidth, kVideoHeight)) << command->output();
    ASSERT_TRUE(WaitUntil([&] { return logged("bValue:1 LoginMsg:") > 0; }, kStartBoundMs))
        << "the program did not sign in\n"
        << LastLines(testing_support::DailyLogText(data_), 30) << command->output();
    ASSERT_TRUE(playsFirstCameraLive("run_command_live")) << command->output();
    ddshow_test::Bgr24Image first, next;
    EXPECT_TRUE(WaitUntil([&] {
        return grab(video_, "video", first) && ShowsTheRoom(first) && grab(video_, "video", next) &&
               MovedOn(first, next);
    })) << "the picture stood still";
    keep("run_command_playing", next);

    // Closing the program ends the service and the command with it.
    WindowBox question;
    ASSERT_TRUE(askToClose(mine_, main_, "^Exiting...$", question)) << command->output();
    key(question, "Return");
    EXPECT_TRUE(WaitUntil([&] { return command->ended(); }, kStartBoundMs)) << command->output();
    EXPECT_EQ(command->status(), 0) << command->output();
}

} // namespace
