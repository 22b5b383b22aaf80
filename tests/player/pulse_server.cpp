#include "pulse_server.h"

#include <signal.h>

#include <fstream>
#include <iterator>

#include "support/run_command.h"
#include "support/wait_until.h"

namespace player_test {

PulseServer::PulseServer()
{
    if (!testing_support::HaveCommand("pulseaudio") || !testing_support::HaveCommand("pactl")) {
        m_error = "pulseaudio and pactl are needed (Debian packages pulseaudio, pulseaudio-utils)";
        return;
    }
    m_socket = m_folder.Path() + "/native";
    // Started as root in CI: no system-wide mode, no real-time or D-Bus
    // requests, no shared memory (a chroot may lack /dev/shm), no default
    // script. Not daemonized: a daemon leaves this process's tree, where a
    // test runner's kill of a timed-out test would not reach it.
    m_daemon = std::make_unique<testing_support::ChildProcess>(
        Environment() +
        " pulseaudio --daemonize=no -n --exit-idle-time=-1 --realtime=no --high-priority=no --disable-shm=yes"
        " --log-target=file:" +
        m_folder.Path() + "/pulse.log" + " --load='module-native-protocol-unix socket=" + m_socket +
        " auth-anonymous=1'" + " --load='module-null-sink sink_name=vs rate=8000 channels=1'" +
        " --load='module-remap-source master=vs.monitor source_name=mic' >/dev/null 2>&1");
    // Ready once it answers on its socket.
    const bool answered = testing_support::WaitUntil([&] { return m_daemon->Ended() || Pactl("info") == 0; },
                                                     testing_support::kEventBoundMs, 50);
    if (!answered || m_daemon->Ended()) {
        std::ifstream log(m_folder.Path() + "/pulse.log");
        std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        m_error = "pulseaudio did not start" +
                  (m_daemon->Ended() ? " (it ended with status " + std::to_string(m_daemon->Status()) + ")"
                                     : std::string(" (no answer on its socket)")) +
                  ": " + logText;
        m_daemon.reset();
        return;
    }
    m_server = std::make_unique<testing_support::ScopedEnv>("PULSE_SERVER", ("unix:" + m_socket).c_str());
    // A client of this process would otherwise make its cookie in the user's
    // configuration folder.
    m_cookie = std::make_unique<testing_support::ScopedEnv>("PULSE_COOKIE", (m_folder.Path() + "/cookie").c_str());
    if (Pactl("set-default-sink vs") != 0 || Pactl("set-default-source mic") != 0) {
        m_error = "pactl could not set the default devices";
    }
}

PulseServer::~PulseServer()
{
    if (!m_daemon) return;
    // Asked to exit as a client would; ended by a signal when it does not.
    Pactl("exit");
    if (!testing_support::WaitUntil([&] { return m_daemon->Ended(); })) m_daemon->Stop(SIGTERM, 5000);
}

int PulseServer::Pactl(const std::string& arguments, std::string* output) const
{
    auto result =
        testing_support::RunCommand(Environment() + " PULSE_SERVER=unix:" + m_socket + " pactl " + arguments + " 2>&1");
    if (output != nullptr) *output = result.output;
    return result.exitCode;
}

std::string PulseServer::Environment() const
{
    const std::string& home = m_folder.Path();
    return "env HOME=" + home + " XDG_RUNTIME_DIR=" + home + " XDG_CONFIG_HOME=" + home + "/config" +
           " PULSE_RUNTIME_PATH=" + home + "/runtime PULSE_STATE_PATH=" + home + "/state";
}

} // namespace player_test
