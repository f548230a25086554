#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "platform/InterfaceAddresses.h"
#include "platform/NetAddress.h"
#include "platform/PrivilegedSockets.h"

namespace platform {

namespace {

sockaddr_in MakeAddress(uint32_t hostOrder, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(hostOrder);
    return sa;
}

// Adds a cause to the errno text: EACCES or EPERM on a port from 1 to 1023 names the low-port
// capability, and on port 0 or 1024 and above names the raw-socket one.
QString PrivilegeHint(int err, uint16_t port) {
    if (err == EACCES || err == EPERM) {
        if (port != 0 && port < 1024)
            return QStringLiteral(
                " (binding a port below 1024 needs root or CAP_NET_BIND_SERVICE)");
        return QStringLiteral(" (needs root or CAP_NET_RAW)");
    }
    if (err == EADDRINUSE) return QStringLiteral(" (another program holds the port)");
    if (err == EADDRNOTAVAIL) return QStringLiteral(" (the address is not one of this PC's)");
    return {};
}

}  // namespace

UdpSocket::UdpSocket() = default;

UdpSocket::~UdpSocket() { Close(); }

void UdpSocket::SetError(const QString& what, int err) {
    m_lastError =
        QStringLiteral("UDP port %1: %2: %3%4")
            .arg(m_boundPort)
            .arg(what, QString::fromLocal8Bit(std::strerror(err)), PrivilegeHint(err, m_boundPort));
}

// Returns a closed descriptor on any failure, with errno in *err so Create can judge whether the
// helper may try; m_lastError is set either way.
FileDescriptor UdpSocket::OpenAndBind(const QString& address, uint32_t host, uint16_t port,
                                      bool tied, int* err) {
    FileDescriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        SetError(QStringLiteral("socket"), *err = errno);
        return fd;
    }
    // The socket is bound to the device of the interface holding the address, since broadcasts are
    // heard only that way.
    if (tied) {
        const auto iface = InterfaceOwning(address);
        if (!iface) {
            SetError(QStringLiteral("bind %1").arg(address), *err = EADDRNOTAVAIL);
            return FileDescriptor();
        }
        const QByteArray name = iface->interfaceName.toLocal8Bit();
        if (::setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, name.constData(),
                         static_cast<socklen_t>(name.size())) != 0) {
            SetError(QStringLiteral("SO_BINDTODEVICE %1 for %2").arg(iface->interfaceName, address),
                     *err = errno);
            return FileDescriptor();
        }
    }
    // A tied socket binds the wildcard address and relies on the device binding; an untied one
    // binds `host` itself, where 0 means any address.
    const sockaddr_in sa = MakeAddress(tied ? 0 : host, port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        SetError(
            QStringLiteral("bind %1").arg(address.isEmpty() ? QStringLiteral("0.0.0.0") : address),
            *err = errno);
        return FileDescriptor();
    }
    return fd;
}

bool UdpSocket::Create(const QString& address, uint16_t port, const BindOptions& options) {
    Close();
    m_lastError.clear();
    m_boundPort = port;

    uint32_t host = 0;
    const QString trimmed = address.trimmed();
    if (!trimmed.isEmpty() && !ParseIPv4(trimmed, &host)) {
        m_lastError =
            QStringLiteral("UDP port %1: \"%2\" is not an IPv4 address").arg(port).arg(address);
        return false;
    }
    if (trimmed.isEmpty() && options.hearBroadcasts) {
        m_lastError = QStringLiteral("UDP port %1: no host address chosen").arg(port);
        return false;
    }

    const bool tied = options.hearBroadcasts && host != 0;
    int err = 0;
    FileDescriptor fd = OpenAndBind(trimmed, host, port, tied, &err);
    // Only an error from the direct attempt leads to the helper. A tied request maps to its DHCP
    // socket and any other to its TFTP socket, with the same trimmed address.
    if (fd.get() < 0 && HelperMayOpen(err, port, tied)) {
        // Only the helper holds the capability; it opens this very socket and hands it over.
        HelperSocket helped =
            OpenThroughHelper(tied ? ServerSocket::Dhcp : ServerSocket::Tftp, trimmed);
        if (helped.fd.get() < 0) {
            m_lastError = QStringLiteral("UDP port %1: %2").arg(port).arg(helped.reason);
            return false;
        }
        // Made non-blocking like the sockets OpenAndBind opens, so reads on notification never
        // wait.
        fd = std::move(helped.fd);
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    }
    if (fd.get() < 0) return false;
    // The bind names no source address, so a tied socket's sends carry the chosen address through
    // IP_PKTINFO.
    if (tied) {
        m_sourceAddress = host;
        m_sendWithPktinfo = true;
    }
    m_fd = std::move(fd);
    // Port 0 asks the kernel for a free port; reading it back lets messages and callers see the
    // real one.
    m_boundPort = LocalPort();

    if (options.broadcast && !SetBroadcast(true)) {
        Close();
        return false;
    }

    m_notifier = std::make_unique<QSocketNotifier>(m_fd.get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnReceive(0); });
    return true;
}

void UdpSocket::Close() {
    // The notifier goes first, so it never watches a closed or reused descriptor.
    m_notifier.reset();
    m_fd.Close();
    m_sendWithPktinfo = false;
    m_sourceAddress = 0;
}

uint16_t UdpSocket::LocalPort() const {
    if (!m_fd.IsOpen()) return 0;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

bool UdpSocket::SetBroadcast(bool on) {
    const int value = on ? 1 : 0;
    if (!m_fd.IsOpen() ||
        ::setsockopt(m_fd.get(), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0) {
        SetError(QStringLiteral("SO_BROADCAST"), !m_fd.IsOpen() ? EBADF : errno);
        return false;
    }
    return true;
}

int UdpSocket::SendTo(const void* data, int length, const QString& address, uint16_t port) {
    uint32_t host = 0;
    if (!ParseIPv4(address, &host)) {
        m_lastError = QStringLiteral("\"%1\" is not an IPv4 address").arg(address);
        return -1;
    }
    return SendTo(data, length, host, port);
}

int UdpSocket::SendTo(const void* data, int length, uint32_t addressHostOrder, uint16_t port) {
    if (!m_fd.IsOpen() || length < 0) return -1;
    sockaddr_in to = MakeAddress(addressHostOrder, port);
    iovec iov{const_cast<void*>(data), static_cast<size_t>(length)};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Sized and aligned for exactly one in_pktinfo control message. It is attached only for tied
    // sockets, and with ipi_ifindex left 0 the route follows the destination.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (m_sendWithPktinfo) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = htonl(m_sourceAddress);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    const ssize_t sent = ::sendmsg(m_fd.get(), &msg, MSG_NOSIGNAL);
    if (sent < 0) {
        SetError(QStringLiteral("send to %1").arg(FormatIPv4(addressHostOrder)), errno);
        return -1;
    }
    return static_cast<int>(sent);
}

int UdpSocket::ReceiveFrom(void* buffer, int capacity, QString* address, uint16_t* port) {
    if (!m_fd.IsOpen() || capacity < 0) return -1;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // MSG_TRUNC makes recvfrom return the datagram's full length even when only `capacity` bytes
    // were copied. A 600-byte datagram read into 512 bytes thus returns -1, with sender address
    // and port still filled in.
    const ssize_t n = ::recvfrom(m_fd.get(), buffer, static_cast<size_t>(capacity), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return -1;
    if (address) *address = FormatIPv4(ntohl(from.sin_addr.s_addr));
    if (port) *port = ntohs(from.sin_port);
    if (n > capacity) return -1;  // truncated: an oversize datagram is a receive error
    return static_cast<int>(n);
}

// Capacity 0 still takes one whole datagram off the queue. ReceiveFrom returns -1 for any
// non-empty one, and the result is ignored.
void UdpSocket::OnReceive(int) {
    // A socket nobody reads from still has to drain its queue.
    char discard[1];
    ReceiveFrom(discard, 0);
}

}  // namespace platform
