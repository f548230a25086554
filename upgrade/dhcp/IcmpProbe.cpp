#include "upgrade/dhcp/IcmpProbe.h"

#include <arpa/inet.h>
#include <grp.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/SocketHelperProtocol.h"
#include "platform/WireReader.h"
#include "platform/WireWriter.h"

namespace {

constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
constexpr int kIcmpHeaderSize = 8;
constexpr size_t kChecksumOffset = 2;
constexpr char kEchoData[12] = "Data Buffer";  // with its terminating zero: 12 bytes

uint16_t InternetChecksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    platform::WireReader words(data, length);
    while (words.remaining() >= 2) sum += words.U16();
    if (words.remaining() == 1) sum += static_cast<uint32_t>(words.U8()) << 8;  // padded with 0
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The socket helper hands out no raw socket (its holder could send any packet from any source),
// so a user's ping check needs the unprivileged ICMP datagram socket.
QString PingFix() {
    const group* servers = ::getgrnam(socket_helper::kGroup);
    const QString name = servers ? QString::fromLatin1(socket_helper::kGroup)
                                 : QStringLiteral("your group");
    const unsigned gid = servers ? servers->gr_gid : ::getegid();
    return QStringLiteral(
               "allow %1 to ping: sudo sysctl -w net.ipv4.ping_group_range=\"%2 %2\" (and in "
               "/etc/sysctl.d/ to keep it), or run as root")
        .arg(name)
        .arg(gid);
}

}  // namespace

EchoSocket OpenEchoSocket() {
    EchoSocket s;
    s.fd = platform::FileDescriptor(
        ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP));
    if (s.fd.get() < 0) {
        s.fd = platform::FileDescriptor(
            ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP));
        s.raw = true;
    }
    if (s.fd.get() < 0) {
        const QString why = ErrnoText();
        s.error = QStringLiteral("ICMP echo: %1: %2").arg(why, PingFix());
    }
    return s;
}

bool KeepOnlyEchoReplies(int rawSocket) {
    icmp_filter filter{};
    filter.data = ~(1u << ICMP_ECHOREPLY);
    return ::setsockopt(rawSocket, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) == 0;
}

QString UncheckedAddressesMessage(const QString& probeError) {
    return QStringLiteral("addresses are handed out without the ping check: %1").arg(probeError);
}

QString IcmpProbe::Unavailable() const { return OpenEchoSocket().error; }

IcmpProbe::IcmpProbe(int timeoutMs) : m_timeoutMs(timeoutMs) {
    m_clock.start();
    m_deadlineTimer.setSingleShot(true);
    QObject::connect(&m_deadlineTimer, &QTimer::timeout, [this] { OnDeadline(); });
}

IcmpProbe::~IcmpProbe() = default;

bool IcmpProbe::EnsureSocket(QString* why) {
    if (m_socket.fd.get() >= 0) return true;
    m_socket = OpenEchoSocket();
    if (m_socket.fd.get() < 0) {
        *why = m_socket.error;
        return false;
    }
    // A datagram socket gets its identifier from the kernel (its local port) and sees only its
    // own replies; on a raw socket we pick one and filter. A raw socket is handed every ICMP
    // datagram the host receives: the kernel keeps the echo replies only (should it refuse,
    // OnReadable still skips the rest).
    m_identifier = static_cast<uint16_t>(::getpid());
    if (m_socket.raw) KeepOnlyEchoReplies(m_socket.fd.get());
    m_notifier = std::make_unique<QSocketNotifier>(m_socket.fd.get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    return true;
}

void IcmpProbe::Ask(uint32_t address) {
    Question q{.address = address,
               .sequence = ++m_sequence,
               .deadline = m_clock.elapsed() + m_timeoutMs,
               .why = {}};
    if (EnsureSocket(&q.why)) q.why = SendEcho(address, q.sequence);
    // Nothing went out, so nothing can answer: free, told from the event loop like any answer.
    if (!q.why.isEmpty()) q.deadline = m_clock.elapsed();
    m_open.append(q);
    FollowDeadline();
}

QString IcmpProbe::SendEcho(uint32_t address, uint16_t sequence) {
    std::array<uint8_t, kIcmpHeaderSize + sizeof kEchoData> request{};
    platform::WireWriter echo(request);
    echo.U8(kEchoRequest);
    echo.U8(0);   // code
    echo.U16(0);  // the checksum, once the rest is written
    echo.U16(m_identifier);
    echo.U16(sequence);
    echo.CString(kEchoData);
    echo.Seek(kChecksumOffset);
    echo.U16(InternetChecksum(request.data(), request.size()));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    if (::sendto(m_socket.fd.get(), request.data(), request.size(), 0,
                 reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        return QStringLiteral("ICMP echo: %1").arg(ErrnoText());
    return {};
}

void IcmpProbe::OnReadable() {
    // Bounded, so that a flood of replies cannot hold the event loop; the notifier fires again
    // while the socket stays readable.
    for (int read = 0; read < kReadsPerWakeUp; ++read) {
        std::array<uint8_t, 1500> reply{};
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(m_socket.fd.get(), reply.data(), reply.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // drained (EAGAIN), or an error the next echo will meet again
        }
        platform::WireReader icmp(reply.data(), static_cast<size_t>(n));
        if (m_socket.raw) {
            if (n < 20) continue;
            icmp.Seek(static_cast<size_t>(reply[0] & 0x0F) * 4);  // skip the IP header
        }
        const uint8_t type = icmp.U8();
        icmp.Skip(3);  // code and checksum
        const uint16_t identifier = icmp.U16();
        const uint16_t sequence = icmp.U16();
        if (!icmp.ok() || type != kEchoReply) continue;
        if (m_socket.raw && identifier != m_identifier) continue;
        const uint32_t source = ntohl(from.sin_addr.s_addr);
        const auto it = std::find_if(m_open.begin(), m_open.end(), [&](const Question& q) {
            return q.sequence == sequence && q.address == source && q.why.isEmpty();
        });
        if (it == m_open.end()) continue;
        const uint32_t address = it->address;
        m_open.erase(it);
        FollowDeadline();
        Answered(address, /*inUse=*/true);
    }
}

void IcmpProbe::OnDeadline() {
    const int64_t now = m_clock.elapsed();
    // Taken out first: an answer may ask again, or cancel everything.
    QList<Question> due;
    for (auto it = m_open.begin(); it != m_open.end();) {
        if (it->deadline <= now) {
            due.append(*it);
            it = m_open.erase(it);
        } else {
            ++it;
        }
    }
    FollowDeadline();
    for (const Question& q : due) Answered(q.address, /*inUse=*/false, q.why);
}

void IcmpProbe::FollowDeadline() {
    // Nobody waits for a reply: what arrives stays in the socket until an echo goes out.
    if (m_notifier)
        m_notifier->setEnabled(std::any_of(m_open.begin(), m_open.end(),
                                           [](const Question& q) { return q.why.isEmpty(); }));
    if (m_open.isEmpty()) {
        m_deadlineTimer.stop();
        return;
    }
    const auto earliest = std::min_element(
        m_open.begin(), m_open.end(),
        [](const Question& a, const Question& b) { return a.deadline < b.deadline; });
    m_deadlineTimer.start(
        static_cast<int>(std::max<int64_t>(0, earliest->deadline - m_clock.elapsed())));
}

void IcmpProbe::CancelAll() {
    m_open.clear();
    FollowDeadline();
}
