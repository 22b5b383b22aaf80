// A peer's listening TCP sockets made unreachable, as a network that drops
// every packet to the peer's ports leaves them: while its process is stopped
// (it accepts nothing), each accept queue is filled with connections of our
// own until the kernel counts it full, so that it drops the SYN of every
// later connection and a client's connect never completes (it stays in
// SYN_SENT). Connections made before stay as they were, silent. Closing the
// filling connections (at the end of the hold) lets later connections
// through again once the peer accepts.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// The TCP ports the process `pid` listens on, with whether each is IPv6 and
// the inode of its listening socket (one port may have several).
struct ListeningPort {
    int port = 0;
    bool ipv6 = false;
    unsigned long inode = 0;
};
std::vector<ListeningPort> ListeningPortsOf(int pid);

class UnansweredListeners {
public:
    // Fills the accept queue of every TCP socket that the process `pid`
    // listens on (none for a process of datagrams alone) until the kernel
    // shows it full: more connections waiting in it than its backlog. The
    // process must be stopped first, or it takes the connections. error()
    // tells what could not be done, a queue that did not become full within
    // a bounded number of connections among it.
    explicit UnansweredListeners(int pid);
    ~UnansweredListeners() { release(); }
    UnansweredListeners(const UnansweredListeners&) = delete;
    UnansweredListeners& operator=(const UnansweredListeners&) = delete;

    // The ports whose connections no longer complete.
    const std::vector<int>& ports() const { return ports_; }
    const std::string& error() const { return error_; }
    // Closes the filling connections.
    void release();

private:
    void fill(const ListeningPort& listener);

    std::vector<int> ports_;
    std::vector<int> fillers_;
    std::string error_;
};

// Whether the process `pid` has a TCP connection to `port` made or under
// way (its SYN sent, no answer yet): a call of its that waits on that peer.
bool ConnectionUnderWay(int pid, int port);

} // namespace testing_support
