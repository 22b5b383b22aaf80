// A test that ends without its destructors leaves none of its private servers
// running: a child starts a private X server, a sound server and a peer as a
// test does (test_servers_child), and dies each way a test can; then each of
// them has ended. Each is the test's own child, so that a test runner that
// kills a timed-out test's process tree (a kill no handler sees) reaches it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "support/file_bytes.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace {

// Gone, or ended and waiting for a parent that does not reap it.
bool Ended(int pid)
{
    const std::string stat = testing_support::ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return stat.empty() || (end != std::string::npos && stat.compare(end, 3, ") Z") == 0);
}

struct Started {
    int pid = 0;
    int parent = 0;
};

TEST(TestServers, NoneOutlivesItsTestHoweverTheTestEnds)
{
    ASSERT_TRUE(testing_support::Installed({"Xvfb", "python3"}));
    for (const std::string how : {"abort", "segv", "term", "pipe", "exit"}) {
        SCOPED_TRACE("the test ended by " + how);
        testing_support::TempFolder folder;
        const std::string pids = folder.Path() + "/pids";
        const auto died = testing_support::RunCommand("'" TEST_SERVERS_CHILD_PATH "' '" + pids + "' " + how + " 2>&1");
        EXPECT_NE(died.exitCode, 0) << died.output;
        std::map<std::string, Started> servers;
        std::ifstream in(pids);
        for (std::string name; in >> name;) in >> servers[name].pid >> servers[name].parent;
        ASSERT_EQ(servers.size(), 4u) << "the child did not start its servers: " << died.output;
        const int test = servers["test"].pid;
        servers.erase("test");
        if (servers["pulse"].pid == 0) {
            ADD_FAILURE() << "pulseaudio did not start in the child: " << died.output;
            servers.erase("pulse");
        }
        for (const auto& [name, started] : servers) {
            ASSERT_GT(started.pid, 0) << name;
            // A test runner that kills a timed-out test's process tree, which
            // no handler of the test sees, reaches it too.
            EXPECT_EQ(started.parent, test) << name << " was not the test's own child";
            EXPECT_TRUE(testing_support::WaitUntil([pid = started.pid] { return Ended(pid); }))
                << name << " (process " << started.pid << ") still runs";
        }
    }
}

} // namespace
