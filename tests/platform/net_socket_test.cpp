/*
 * Runs the socket wrappers against real loopback connections and checks the results and error
 * numbers they report. Sockets are plain integers that the tests close themselves, except the two
 * ends held by Pair. Ports are chosen by the system and asked for with LocalPort, so no fixed port
 * has to be free. Waits that should succeed are bounded by kEventBoundMs, while a time of 0 only
 * asks for the present state.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/net_socket.h"
#include "support/loopback_sockets.h"
#include "support/unanswered_listeners.h"
#include "support/wait_until.h"

namespace {

using namespace platform;
using testing_support::AcceptConnection;
using testing_support::ListenLoopback;

// Two connected ends of a loopback TCP connection, closed by the destructor. Any step of the setup
// can fail and leave peer at kNoSocket, so a test must check peer before it relies on the
// connection.
struct Pair {
    Pair()
    {
        int listener = ListenLoopback(NetFamily::IPv4, 0, 1);
        client = OpenSocket(NetFamily::IPv4, NetKind::Stream);
        if (listener < 0 || client < 0) return;
        if (ConnectText(client, NetFamily::IPv4, "127.0.0.1", LocalPort(listener)) == 0) peer = AcceptConnection(listener);
        // The accepted connection does not depend on the listener, which can go as soon as the
        // accept is done.
        CloseSocket(listener);
    }
    ~Pair()
    {
        CloseSocket(client);
        CloseSocket(peer);
    }
    int client = kNoSocket;
    int peer = kNoSocket;
};

TEST(NetSocket, ErrorsMapToTheNumbersTheNetworkCodeCompares)
{
    Pair pair;
    ASSERT_GE(pair.peer, 0);
    // The peer has sent nothing, so a blocking receive would hang here.
    ASSERT_TRUE(SetNonBlocking(pair.client));
    char byte = 0;
    EXPECT_EQ(ReceiveBytes(pair.client, &byte, 1), -1);
    EXPECT_EQ(LastNetError(), kNetWouldBlock);

    // A closed peer: first readable with 0 bytes, then sends fail as aborted.
    CloseSocket(pair.peer);
    // Keeps the destructor from closing the same number again, which the system may by then have
    // given to another socket.
    pair.peer = kNoSocket;
    std::vector<PollItem> items(1);
    items[0].socket = pair.client;
    ASSERT_EQ(PollReadable(items, testing_support::kEventBoundMs), 1);
    EXPECT_TRUE(items[0].readable);
    EXPECT_EQ(ReceiveBytes(pair.client, &byte, 1), 0);
    long sent = 0;
    // The first send after the close can still succeed, because the failure shows only once the
    // other end has answered with a reset. Up to 50 tries, 2 ms apart, leave time for that.
    for (int i = 0; i < 50 && sent >= 0; ++i) {
        sent = SendBytes(pair.client, "x", 1);  // never raises SIGPIPE
        SleepMs(2);
    }
    EXPECT_EQ(sent, -1);
    EXPECT_EQ(LastNetError(), kNetAborted);
}

TEST(NetSocket, NonBlockingConnectAndAddressTexts)
{
    int listener = ListenLoopback(NetFamily::IPv4, 0, 1);
    ASSERT_GE(listener, 0);
    int socket = OpenSocket(NetFamily::IPv4, NetKind::Stream);
    ASSERT_TRUE(SetNonBlocking(socket));
    int result = ConnectText(socket, NetFamily::IPv4, "127.0.0.1", LocalPort(listener));
    // A loopback connect may finish at once or still be under way, and both are right for a
    // non-blocking socket.
    EXPECT_TRUE(result == 0 || result == kNetWouldBlock) << result;
    EXPECT_EQ(WaitWritable(socket, testing_support::kEventBoundMs), 1);
    // A failed connect makes a socket writable as well, so only the pending error tells whether
    // the connection was made.
    EXPECT_EQ(PendingSocketError(socket), 0);
    int type = 0;
    socklen_t length = sizeof type;
    ASSERT_EQ(::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length), 0);
    EXPECT_EQ(type, SOCK_STREAM);
    // Text that is not an address has a result of its own, -2, and no connection is tried.
    EXPECT_EQ(ConnectText(socket, NetFamily::IPv4, "not an address", 80), -2);
    CloseSocket(socket);
    CloseSocket(listener);

    EXPECT_EQ(FamilyOfText("::1"), NetFamily::IPv6);
    EXPECT_EQ(FamilyOfText("10.0.0.1"), NetFamily::IPv4);
    uint32_t address = 0;
    EXPECT_FALSE(TextToIPv4("10.0.0", &address));
    ASSERT_TRUE(TextToIPv4("10.1.2.3", &address));
    const unsigned char bytes[] = {10, 1, 2, 3};
    EXPECT_EQ(std::memcmp(&address, bytes, 4), 0) << "network order";
    EXPECT_EQ(IPv4ToText(address), "10.1.2.3");

    // A socket address as the system hands one over, read back as text.
    for (const char* text : {"192.0.2.1", "::1", "2001:db8::7"}) {
        // sockaddr_storage is large enough and suitably aligned for both address families.
        sockaddr_storage given{};
        socklen_t size = 0;
        if (FamilyOfText(text) == NetFamily::IPv4) {
            auto& ipv4 = reinterpret_cast<sockaddr_in&>(given);
            ipv4.sin_family = AF_INET;
            ipv4.sin_port = htons(9);
            ASSERT_EQ(::inet_pton(AF_INET, text, &ipv4.sin_addr), 1);
            size = sizeof ipv4;
        } else {
            auto& ipv6 = reinterpret_cast<sockaddr_in6&>(given);
            ipv6.sin6_family = AF_INET6;
            ipv6.sin6_port = htons(9);
            ASSERT_EQ(::inet_pton(AF_INET6, text, &ipv6.sin6_addr), 1);
            size = sizeof ipv6;
        }
        uint16_t port = 0;
        EXPECT_EQ(SocketAddressText(&given, size, &port), text);
        EXPECT_EQ(port, 9) << text;
        // A length one byte short of the family's structure must give empty text, even though the
        // bytes themselves are all there.
        EXPECT_EQ(SocketAddressText(&given, size - 1, &port), "") << "cut short: " << text;
    }
}

TEST(NetSocket, DatagramsReportTheirSourceAndTruncation)
{
    int receiver = OpenSocket(NetFamily::IPv4, NetKind::Datagram);
    int sender = OpenSocket(NetFamily::IPv4, NetKind::Datagram);
    ASSERT_EQ(BindAny(receiver, NetFamily::IPv4, 0), 0);
    // The sender is bound too, so that its port is known and can be compared with the reported
    // source.
    ASSERT_EQ(BindAny(sender, NetFamily::IPv4, 0), 0);
    uint32_t loopback = 0;
    ASSERT_TRUE(TextToIPv4("127.0.0.1", &loopback));
    ASSERT_EQ(SendDatagram(sender, NetFamily::IPv4, loopback, LocalPort(receiver), "0123456789", 10), 10);
    char buffer[4];
    Datagram got;
    // The datagram may not have arrived at the first try, so a negative length means trying again.
    // Of the 10 bytes sent only 4 fit in the buffer, which must set truncated.
    testing_support::WaitUntil([&] {
        got = ReceiveDatagram(receiver, buffer, sizeof buffer);
        return got.length >= 0;
    });
    EXPECT_TRUE(got.truncated);
    EXPECT_EQ(got.sourceIPv4, loopback);
    EXPECT_EQ(got.sourcePort, LocalPort(sender));
    CloseSocket(sender);
    CloseSocket(receiver);
}

TEST(NetSocket, AWakerEndsAPollAtOnceUntilDrained)
{
    PollWaker waker;
    ASSERT_TRUE(waker.ok());
    std::vector<PollItem> items(1);
    items[0].socket = waker.Descriptor();
    // Nobody has woken it yet, so a poll with no waiting time finds nothing.
    EXPECT_EQ(PollReadable(items, 0), 0);
    waker.Wake();
    // Two wakes before one Drain: the drain must take both, or the last poll would still find the
    // socket readable.
    waker.Wake();
    EXPECT_EQ(PollReadable(items, testing_support::kEventBoundMs), 1);
    EXPECT_TRUE(items[0].readable);
    waker.Drain();
    EXPECT_EQ(PollReadable(items, 0), 0);
}

// Whoever gives up on a peer wakes a wait for its connection, one under way
// or one that begins after; without a wake, a socket that is ready is ready
// and one that is not waits out its time.
TEST(NetSocket, AWakeEndsAWaitForAConnectionThePeerNeverCompletes)
{
    // A listener whose accept queue is full: a connect to it never completes.
    const int listener = ListenLoopback(NetFamily::IPv4, 0, 1);
    ASSERT_GE(listener, 0);
    testing_support::UnansweredListeners full(::getpid());
    ASSERT_EQ(full.error(), "");
    const int unanswered = OpenSocket(NetFamily::IPv4, NetKind::Stream);
    ASSERT_TRUE(SetNonBlocking(unanswered));
    ASSERT_EQ(ConnectText(unanswered, NetFamily::IPv4, "127.0.0.1", LocalPort(listener)), kNetWouldBlock);
    Pair ready;
    ASSERT_NE(ready.peer, kNoSocket);

    // The expected results below are 2 for a wake, 1 for a socket that became writable and 0 when
    // the time ran out.
    enum class Wake { Never, Before, WhileItWaits };
    const struct {
        const char* name;
        Wake wake;
        int socket;
        int64_t waitMs;
        int result;
    } cases[] = {
        {"woken while it waits", Wake::WhileItWaits, unanswered, 3 * testing_support::kEventBoundMs, 2},
        {"woken before it waits", Wake::Before, unanswered, 3 * testing_support::kEventBoundMs, 2},
        {"nobody wakes it", Wake::Never, unanswered, 50, 0},
        {"its connection was made", Wake::Never, ready.client, 3 * testing_support::kEventBoundMs, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new waker: none is drained here, so an earlier wake would end the next
        // case's wait as well.
        PollWaker waker;
        ASSERT_TRUE(waker.ok());
        if (c.wake == Wake::Before) waker.Wake();
        std::thread waking;
        // The thread may run before or after the wait begins, and the result must be 2 in both
        // orders.
        if (c.wake == Wake::WhileItWaits) waking = std::thread([&] { waker.Wake(); });
        const int64_t started = MonotonicMs();
        EXPECT_EQ(WaitWritableUnlessWoken(c.socket, c.waitMs, waker), c.result);
        // The long waits allow three times this bound, so ending within one bound shows that they
        // did not run to their limit.
        EXPECT_LT(MonotonicMs() - started, testing_support::kEventBoundMs) << "it waited out its time";
        // The thread uses waker by reference and must end before waker is destroyed; destroying a
        // thread that is still joinable would also end the program.
        if (waking.joinable()) waking.join();
    }
    full.release();
    CloseSocket(unanswered);
    CloseSocket(listener);
}

} // namespace
