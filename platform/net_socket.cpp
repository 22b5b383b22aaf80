/*
 * Wraps the kernel's socket calls so that callers deal in plain descriptors, numeric address texts
 * and one set of error numbers. A failing call leaves its cause in errno, and LastNetError maps it
 * on the same thread, so it must be asked before another system call overwrites the value. IPv4
 * addresses travel in network order and ports in host order; a port is swapped where it enters or
 * leaves a socket address. PollWaker holds a pipe whose read end joins a poll set, which lets one
 * thread end another's wait.
 */
#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Folds related errno values into one number, so ECONNRESET and EPIPE both come out as kNetAborted
// and a caller compares once.
int MapError(int error)
{
    switch (error) {
    case EINTR:
        return kNetInterrupted;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Two case labels of equal value do not compile, so this one exists only where the two
    // constants differ.
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
        return kNetWouldBlock;
    case ECONNABORTED:
    case ECONNRESET:
    case EPIPE:
        return kNetAborted;
    default:
        return error;
    }
}

int DomainOf(NetFamily family) { return family == NetFamily::IPv6 ? AF_INET6 : AF_INET; }

// Socket address of a numeric text for the family; false when it is none.
bool MakeAddress(NetFamily family, const std::string& text, uint16_t port, sockaddr_storage* out, socklen_t* length)
{
    // Clears the fields that are not set below, such as the IPv6 scope and flow information, which
    // the kernel would otherwise read as garbage.
    std::memset(out, 0, sizeof *out);
    if (family == NetFamily::IPv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        // inet_pton gives 1 only for a well-formed numeric address, so host names and empty texts
        // end here with the length left unset.
        if (inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) != 1) return false;
        *length = sizeof *in6;
        return true;
    }
    auto* in4 = reinterpret_cast<sockaddr_in*>(out);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    if (inet_pton(AF_INET, text.c_str(), &in4->sin_addr) != 1) return false;
    *length = sizeof *in4;
    return true;
}

} // namespace

NetFamily FamilyOfText(const std::string& text)
{
    return text.find(':') != std::string::npos ? NetFamily::IPv6 : NetFamily::IPv4;
}

int LastNetError() { return MapError(errno); }

int OpenSocket(NetFamily family, NetKind kind)
{
    // Setting close-on-exec at creation leaves no gap in which another thread's fork and exec
    // could inherit the descriptor.
    int type = (kind == NetKind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC;
    int fd = ::socket(DomainOf(family), type, 0);
    return fd < 0 ? kNoSocket : fd;
}

void CloseSocket(int socket)
{
    if (socket >= 0) ::close(socket);
}

bool SetNonBlocking(int socket)
{
    int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0) return false;
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and kept.
    return ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SocketFamily(int socket, NetFamily* family)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    *family = address.ss_family == AF_INET6 ? NetFamily::IPv6 : NetFamily::IPv4;
    return true;
}

// Reading SO_ERROR also clears it, so a second call reports 0; keep the first result. This is how
// the outcome of a non-blocking connect is learned once the socket turns writable.
int PendingSocketError(int socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
    return error == 0 ? 0 : MapError(error);
}

// Port 0 lets the kernel pick a free port, which LocalPort then reports.
int BindAny(int socket, NetFamily family, uint16_t port)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == NetFamily::IPv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_any;
        in6->sin6_port = htons(port);
        length = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_ANY);
        in4->sin_port = htons(port);
        length = sizeof *in4;
    }
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) == 0) return 0;
    return LastNetError();
}

uint16_t LocalPort(int socket)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

int ConnectText(int socket, NetFamily family, const std::string& address, uint16_t port)
{
    sockaddr_storage target{};
    socklen_t length = 0;
    // The text is checked before the socket is touched, so -2 says nothing about errno.
    if (!MakeAddress(family, address, port, &target, &length)) return -2;
    if (::connect(socket, reinterpret_cast<sockaddr*>(&target), length) == 0) return 0;
    return LastNetError();
}

// Any negative timeout waits without limit and 0 only looks. A result of 1 also covers an error or
// hang-up, so a failed connect counts as ready and PendingSocketError has to tell the difference.
// A signal ends the wait with -1.
int WaitWritable(int socket, int64_t timeoutMs)
{
    pollfd item{socket, POLLOUT, 0};
    int result = ::poll(&item, 1, static_cast<int>(timeoutMs < 0 ? -1 : timeoutMs));
    if (result < 0) return -1;
    return result == 0 ? 0 : 1;
}

int WaitWritableUnlessWoken(int socket, int64_t timeoutMs, const PollWaker& waker)
{
    // poll passes over a negative descriptor: a waker that failed leaves the plain wait.
    pollfd items[2] = {{waker.Descriptor(), POLLIN, 0}, {socket, POLLOUT, 0}};
    int result = ::poll(items, 2, static_cast<int>(timeoutMs < 0 ? -1 : timeoutMs));
    if (result < 0) return -1;
    // The waker is looked at first, so 2 wins when the socket became writable at the same moment.
    if (items[0].revents != 0) return 2;
    return result == 0 ? 0 : 1;
}

// A non-blocking stream may take fewer bytes than asked; the caller has to send the rest.
long SendBytes(int socket, const void* data, std::size_t length)
{
    ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
    return static_cast<long>(sent);
}

long ReceiveBytes(int socket, void* buffer, std::size_t capacity)
{
    // MSG_DONTWAIT applies to this call alone, so even a socket left in blocking mode does not
    // wait here. With a capacity of 0 a stream also returns 0, which looks like a closed peer.
    return static_cast<long>(::recv(socket, buffer, capacity, MSG_DONTWAIT));
}

Datagram ReceiveDatagram(int socket, void* buffer, std::size_t capacity)
{
    Datagram result;
    sockaddr_storage source{};
    iovec part{buffer, capacity};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // recvmsg reports truncation in msg_flags. A 1500-byte datagram read into 1024 bytes gives
    // length 1024 and truncated set, and the remaining 476 bytes are discarded.
    ssize_t received = ::recvmsg(socket, &message, MSG_DONTWAIT);
    result.length = static_cast<long>(received);
    if (received < 0) return result;
    result.truncated = (message.msg_flags & MSG_TRUNC) != 0;
    if (source.ss_family == AF_INET) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&source);
        result.sourceIPv4 = in4->sin_addr.s_addr;
        result.sourcePort = ntohs(in4->sin_port);
    } else if (source.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&source);
        // An IPv4-mapped address keeps its IPv4 part in the last 4 of 16 bytes, already in network
        // order, so they are copied without swapping.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) std::memcpy(&result.sourceIPv4, &in6->sin6_addr.s6_addr[12], 4);
        result.sourcePort = ntohs(in6->sin6_port);
    }
    return result;
}

long SendDatagram(int socket, NetFamily family, uint32_t ipv4, uint16_t port, const void* data, std::size_t length)
{
    sockaddr_storage target{};
    socklen_t targetLength = 0;
    if (family == NetFamily::IPv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&target);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        // Bytes 0 to 9 are zero from the initialisation above; with two 0xff bytes after them they
        // form the IPv4-mapped prefix.
        in6->sin6_addr.s6_addr[10] = 0xff;
        in6->sin6_addr.s6_addr[11] = 0xff;
        std::memcpy(&in6->sin6_addr.s6_addr[12], &ipv4, 4);
        targetLength = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&target);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = ipv4;
        targetLength = sizeof *in4;
    }
    return static_cast<long>(
        ::sendto(socket, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target), targetLength));
}

std::string IPv4ToText(uint32_t ipv4)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = ipv4;
    if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return {};
    return text;
}

bool TextToIPv4(const std::string& text, uint32_t* ipv4)
{
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
    *ipv4 = address.s_addr;
    return true;
}

std::string IPv6ToText(const uint32_t words[4])
{
    in6_addr address{};
    std::memcpy(&address, words, sizeof address);
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, &address, text, sizeof text) == nullptr) return {};
    return text;
}

std::string SocketAddressText(const void* address, std::size_t length, uint16_t* port)
{
    sockaddr_storage copy{};
    // The lower bound makes sure the family field was really supplied, and the upper bound keeps
    // the copy inside its storage.
    if (address == nullptr || length < sizeof(sa_family_t) || length > sizeof copy) return {};
    // Copying gives the structure proper alignment, whatever the alignment of the caller's bytes.
    std::memcpy(&copy, address, length);
    char text[INET6_ADDRSTRLEN] = {};
    // The length is checked against the concrete type, so a cut-off address gives an empty text
    // instead of one padded with zeros; the port is then left untouched.
    if (copy.ss_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(copy);
        if (port != nullptr) *port = ntohs(ipv4.sin_port);
        if (inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text) == nullptr) return {};
        return text;
    }
    if (copy.ss_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(copy);
        if (port != nullptr) *port = ntohs(ipv6.sin6_port);
        if (inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof text) == nullptr) return {};
        return text;
    }
    return {};
}

int PollReadable(std::vector<PollItem>& items, int64_t timeoutMs)
{
    std::vector<pollfd> polled(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        polled[i] = pollfd{items[i].socket, POLLIN, 0};
        // Cleared before the wait, so a time-out or failure leaves no results from an earlier
        // call.
        items[i].readable = false;
        items[i].failed = false;
    }
    int result = ::poll(polled.data(), polled.size(), static_cast<int>(timeoutMs < 0 ? -1 : timeoutMs));
    if (result <= 0) return result < 0 ? -1 : 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        short events = polled[i].revents;
        // Hang-up and error count as readable so that the caller's next read meets the end or the
        // error. A descriptor that is not open (POLLNVAL) sets only failed.
        items[i].readable = (events & (POLLIN | POLLHUP | POLLERR)) != 0;
        items[i].failed = (events & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
    return result;
}

PollWaker::PollWaker()
{
    int ends[2];
    // Both ends must be non-blocking: Wake would otherwise stall on a full pipe, and Drain on an
    // empty one. If the pipe cannot be made, both members stay kNoSocket and Wake and Drain do
    // nothing.
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
}

// No thread may still be polling the read end, since its number can be reused once closed.
PollWaker::~PollWaker()
{
    if (readEnd_ >= 0) ::close(readEnd_);
    if (writeEnd_ >= 0) ::close(writeEnd_);
}

void PollWaker::Wake()
{
    if (writeEnd_ < 0) return;
    const char byte = 1;
    // A full pipe already wakes the poll.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd_, &byte, 1);
}

void PollWaker::Drain()
{
    if (readEnd_ < 0) return;
    char bytes[64];
    // Reads until the pipe is empty, so several Wakes before one Drain count as a single one.
    while (::read(readEnd_, bytes, sizeof bytes) > 0) {
    }
}

} // namespace platform
