#include "support/silent_name_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/run_command.h"

namespace testing_support {
namespace {

// The resolver's longest wait per query, and its most tries: a name is then
// asked for for minutes, longer than any test waits.
constexpr char kResolverOptions[] = "options timeout:30 attempts:5\n";

bool IsRoot() { return ::geteuid() == 0; }

} // namespace

std::string QueriedName(const unsigned char* datagram, std::size_t length)
{
    // A 12-byte header, then the question's name as labels, each its length
    // and its bytes, ended by a zero length.
    constexpr std::size_t kHeaderBytes = 12;
    std::string name;
    std::size_t at = kHeaderBytes;
    while (at < length) {
        const std::size_t label = datagram[at++];
        if (label == 0) return name;
        // A pointer (two high bits set) has no place in a question's first name.
        if (label > 63 || at + label > length) return {};
        if (!name.empty()) name += '.';
        for (std::size_t i = 0; i < label; ++i)
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(datagram[at + i])));
        at += label;
    }
    return {};
}

SilentNameServer::SilentNameServer(const std::string& folder) : folder_(folder)
{
    if (!IsRoot()) {
        error_ = "not root: port 53 and a mount namespace of the program's own need it";
        return;
    }
    if (RunCommand("unshare --mount true 2>&1").exitCode != 0) {
        error_ = "no private mount namespace can be made here";
        return;
    }
    for (const char* file : {"/etc/resolv.conf", "/etc/nsswitch.conf"}) {
        if (!std::filesystem::is_regular_file(file)) {
            error_ = std::string(file) + " is no file to mount over";
            return;
        }
    }
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        error_ = std::string("no socket: ") + std::strerror(errno);
        return;
    }
    // An address of this process's own among loopback's, so that tests side
    // by side each have theirs.
    const unsigned pid = static_cast<unsigned>(::getpid());
    for (unsigned attempt = 0; attempt < 64 && address_.empty(); ++attempt) {
        const unsigned spread = pid * 64 + attempt;
        const std::string address =
            "127.53." + std::to_string((spread >> 8) % 250 + 1) + "." + std::to_string(spread % 250 + 1);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_port = htons(53);
        ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
        if (::bind(socket_, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) == 0) address_ = address;
    }
    if (address_.empty()) {
        error_ = std::string("no loopback address took port 53: ") + std::strerror(errno);
        return;
    }
    std::ofstream(folder_ + "/resolv.conf") << "nameserver " << address_ << "\n" << kResolverOptions;
    std::ofstream(folder_ + "/nsswitch.conf") << "hosts: files dns\n";
}

SilentNameServer::~SilentNameServer()
{
    if (socket_ >= 0) ::close(socket_);
}

std::string SilentNameServer::launcher(const std::string& program, const std::string& tag) const
{
    const std::string script = folder_ + "/" + tag + ".sh";
    // Each step execs the next: the program keeps the process the test started.
    std::ofstream(script) << "#!/bin/sh\nexec unshare --mount sh -c \"mount --bind '" << folder_
                          << "/resolv.conf' /etc/resolv.conf && mount --bind '" << folder_
                          << "/nsswitch.conf' /etc/nsswitch.conf && exec '" << program << "'\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

std::set<std::string> SilentNameServer::askedNames()
{
    unsigned char datagram[1500];
    for (;;) {
        const ssize_t got = ::recv(socket_, datagram, sizeof datagram, 0);
        if (got <= 0) break;
        const std::string name = QueriedName(datagram, static_cast<std::size_t>(got));
        if (!name.empty()) asked_.insert(name);
    }
    return asked_;
}

} // namespace testing_support
