/*
 * Sends hand-built BOOTP and DHCP requests from the module side of the test network through
 * DhcpNetworkTest::Exchange and checks the bytes of each reply. These tests cover the reply
 * layout, offers held for several modules at once, the ping check that skips addresses already in
 * use, and the reply port. They also cover the ICMP probe itself with both socket kinds, the
 * echo-reply filter on a raw socket, and the event loop staying live while a probe waits. Offsets
 * such as 16 (yiaddr), 108 (file) and 240 (first option) follow the BOOTP layout.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <QMap>
#include <QTimer>
#include <optional>

#include "tests/dhcp/DhcpNetworkFixture.h"
#include "tests/dhcp/DhcpTestPackets.h"
#include "tests/dhcp/FakeProbe.h"
#include "upgrade/dhcp/IcmpProbe.h"

using namespace dhcptest;

namespace {

// Values of DHCP option 53, the message type, as passed to MakeRequest.
constexpr uint8_t kDiscover = 1, kRequest = 3;
constexpr int kAnswerWaitMs = 600;   // a reply takes a few milliseconds with a stand-in probe
constexpr int kSilenceWaitMs = 400;  // how long an ignored request is watched

// yiaddr, the address offered to the client, is the four bytes at offset 16 of the fixed BOOTP
// header.
uint32_t YourAddress(const QByteArray& reply) { return U32At(reply, 16); }

}  // namespace

// A request without option 53 is answered as BOOTP. The reply has op 2 and the request's xid
// (offset 4), offers the first pool address, carries the image name zero-terminated in the file
// field, and still writes option 53 with type 2.
TEST_F(DhcpNetworkTest, BootpRequestGetsABroadcastReplyOfTypeTwo) {
    StartServer("192.168.77.10", "192.168.77.20", "images/fw-1.5.bin");
    const QList<QByteArray> replies =
        Exchange(MakeRequest(Mac(0x31), std::nullopt, 300, 0xCAFEF00D), kAnswerWaitMs);
    ASSERT_EQ(replies.size(), 1);
    const QByteArray& r = replies[0];
    ASSERT_EQ(r.size(), 300);
    EXPECT_EQ(At(r, 0), 2);
    EXPECT_EQ(U32At(r, 4), 0xCAFEF00Du);
    EXPECT_EQ(YourAddress(r), Ip("192.168.77.10"));
    EXPECT_EQ(r.mid(108, 18), QByteArray("images/fw-1.5.bin") + '\0');
    // Options start at 240, after the four-byte magic cookie at 236. The bytes are code 53, length
    // 1 and value 2.
    EXPECT_EQ(r.mid(240, 3), QByteArray::fromHex("350102"));
    // Option 54, the server identifier, has its value at 245 (240 + 3 for option 53 + 2 for code
    // and length). It is the host address, not siaddr.
    EXPECT_EQ(U32At(r, 245), Ip("192.168.77.1"));
    EXPECT_EQ(log, "Received a BOOTP request from device with MAC 02-00-5E-10-20-31\r\n");
}

TEST_F(DhcpNetworkTest, SecondModuleIsOfferedWhileTheFirstOfferIsPending) {
    StartServer("192.168.77.10", "192.168.77.20");
    const QList<QByteArray> first = Exchange(MakeRequest(Mac(1), kDiscover), kAnswerWaitMs);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(YourAddress(first[0]), Ip("192.168.77.10"));
    const QList<QByteArray> second = Exchange(MakeRequest(Mac(2), kDiscover), kAnswerWaitMs);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(YourAddress(second[0]), Ip("192.168.77.11"));

    for (const uint8_t m : {uint8_t{2}, uint8_t{1}}) {
        const QList<QByteArray> ack = Exchange(MakeRequest(Mac(m), kRequest), kAnswerWaitMs);
        ASSERT_EQ(ack.size(), 1) << static_cast<int>(m);
        // 242 is the value byte of option 53: 5 is an ACK.
        EXPECT_EQ(At(ack[0], 242), 5);
        EXPECT_EQ(YourAddress(ack[0]), Ip(m == 1 ? "192.168.77.10" : "192.168.77.11"));
    }
    // A module is logged on its DISCOVER and again only when it is acknowledged. Each "Assigned"
    // line ends with a blank line.
    EXPECT_EQ(log,
              "Received a DHCP request from device with MAC 02-00-5E-10-20-01\r\n"
              "Received a DHCP request from device with MAC 02-00-5E-10-20-02\r\n"
              "Assigned IP 192.168.77.11 to device with MAC 02-00-5E-10-20-02\r\n\r\n"
              "Assigned IP 192.168.77.10 to device with MAC 02-00-5E-10-20-01\r\n\r\n");
}

// The module side takes .10 so that the real ICMP probe gets an answer there. The server then
// marks entry 0 in use and offers .11, and the lease table gains one row for .11.
TEST_F(DhcpNetworkTest, ProbeSkipsAnAddressAModuleAlreadyHolds) {
    ASSERT_EQ(peer->Run({"ip", "addr", "add", "192.168.77.10/24", "dev", peer->peerInterface()}),
              0);
    StartServer("192.168.77.10", "192.168.77.20", "fw.bin", std::make_unique<IcmpProbe>());
    const QList<QByteArray> offer =
        Exchange(MakeRequest(Mac(1), kDiscover), IcmpProbe::kTimeoutMs + 1500);
    ASSERT_EQ(offer.size(), 1);
    EXPECT_EQ(YourAddress(offer[0]), Ip("192.168.77.11"));
    EXPECT_EQ(server->Pool().Entry(0).inUse, 1);
    ASSERT_EQ(leases.Count(), 1);
    EXPECT_EQ(platform::FormatIPv4(leases.At(0).address), "192.168.77.11");
}

// One crafted request each, answered by one offer: the address offered, the addresses the
// ping check was asked about, and where the reply went.
TEST_F(DhcpNetworkTest, CraftedRequestsGetTheirOffers) {
    // probed lists the addresses the FakeProbe was asked about, in order.
    const struct {
        const char* name;
        const char* poolStart;
        const char* poolEnd;
        std::optional<Lease> listed;  // in the lease file before the server starts
        QByteArray request;
        uint16_t fromPort;
        std::optional<uint8_t> messageType;  // of the reply; BOOTP has none
        const char* offered;
        QList<uint32_t> probed;
    } cases[] = {
        {"reply goes to the port the request came from",
         "192.168.77.10",
         "192.168.77.20",
         std::nullopt,
         MakeRequest(Mac(0x32), kDiscover),
         1068,
         2,
         "192.168.77.10",
         {Ip("192.168.77.10")}},
        {"listed module gets its address outside the pool without a probe",
         "192.168.77.10",
         "192.168.77.20",
         Lease{.address = Ip("10.1.2.3"), .mac = Mac(0x42)},
         MakeRequest(Mac(0x42), kDiscover),
         68,
         2,
         "10.1.2.3",
         {}},
        {"pool skips the low octets",
         "192.168.77.5",
         "192.168.77.12",
         std::nullopt,
         MakeRequest(Mac(1), std::nullopt),
         68,
         std::nullopt,
         "192.168.77.10",
         {Ip("192.168.77.10")}},
        {"pool skips .100",
         "192.168.77.100",
         "192.168.77.110",
         std::nullopt,
         MakeRequest(Mac(2), std::nullopt),
         68,
         std::nullopt,
         "192.168.77.101",
         {Ip("192.168.77.101")}},
    };
    // The table is cleared and the listed lease added before StartServer, because the server is
    // built over the table and reads it when it starts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        leases.Clear();
        if (c.listed) leases.Append(*c.listed);
        StartServer(c.poolStart, c.poolEnd);
        // fromPort is the module-side source port. Exchange only collects replies that reach that
        // port.
        const QList<QByteArray> replies = Exchange(c.request, kAnswerWaitMs, c.fromPort);
        ASSERT_EQ(replies.size(), 1);
        EXPECT_EQ(YourAddress(replies[0]), Ip(c.offered));
        if (c.messageType) {
            EXPECT_EQ(At(replies[0], 242), *c.messageType);
        }
        // A module already listed in the table gets its address without any probe, so its list
        // stays empty.
        EXPECT_EQ(probe->asked, c.probed);
        if (c.listed) {
            // Serving a listed module adds no second row.
            EXPECT_EQ(leases.Count(), 1);
        }
    }
}

// "0 2147483647" lets every group open an ICMP datagram socket. "1 0" is an empty range, so
// IcmpProbe has to fall back to a raw socket.
TEST_F(DhcpNetworkTest, IcmpProbeFindsAnsweringHostsWithEitherSocketKind) {
    for (const char* range : {"0 2147483647", "1 0"}) {  // datagram socket allowed, then raw only
        ASSERT_EQ(tessaly::test::RunCommand(
                      {"sysctl", "-qw", QStringLiteral("net.ipv4.ping_group_range=%1").arg(range)}),
                  0);
        IcmpProbe icmp(300);
        QMap<uint32_t, bool> answers;
        QString why;
        icmp.SetAnswer([&](uint32_t address, bool inUse, const QString& reason) {
            answers.insert(address, inUse);
            why += reason;
        });
        // All three at once, on one socket.
        for (const char* a : {"192.168.77.2", "127.0.0.1", "192.168.77.99"}) icmp.Ask(Ip(a));
        // Ask only sends. Answers arrive through the event loop, never inside Ask.
        EXPECT_TRUE(answers.isEmpty());  // nothing is answered while asking
        ASSERT_TRUE(tessaly::test::PumpEventsUntil([&] { return answers.size() == 3; }, 3000))
            << range;
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        EXPECT_TRUE(answers[Ip("192.168.77.2")]) << range;
        EXPECT_TRUE(answers[Ip("127.0.0.1")]) << range;
        EXPECT_FALSE(answers[Ip("192.168.77.99")]) << range;
    }
    // Restores the permissive range so that later tests can open datagram sockets.
    tessaly::test::RunCommand({"sysctl", "-qw", "net.ipv4.ping_group_range=0 2147483647"});
}

// A raw ICMP socket is handed every ICMP datagram the host receives; the probe's keeps the echo
// replies only. An echo to 127.0.0.1 comes in as a request as well as a reply.
TEST_F(DhcpNetworkTest, RawEchoSocketIsHandedEchoRepliesOnly) {
    // Without the filter, the echo to loopback comes back twice: as the request (type 8) and as
    // the reply (type 0).
    for (const bool filtered : {false, true}) {
        platform::FileDescriptor fd(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
        ASSERT_GE(fd.get(), 0);
        if (filtered) {
            ASSERT_TRUE(KeepOnlyEchoReplies(fd.get()));
        }
        // The ICMP checksum is the ones' complement of the 16-bit sum 0x0800 of the header words,
        // which is 0xF7FF.
        const uint8_t echo[8] = {8, 0, 0xF7, 0xFF, 0, 0, 0, 0};  // type 8, its checksum
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(
            ::sendto(fd.get(), echo, sizeof echo, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(sizeof echo));
        QList<int> types;
        pollfd readable{.fd = fd.get(), .events = POLLIN, .revents = 0};
        while (::poll(&readable, 1, 300) > 0) {
            uint8_t datagram[1500];
            const ssize_t n = ::recv(fd.get(), datagram, sizeof datagram, 0);
            ASSERT_GT(n, 20);
            // A raw socket receives the IP header as well. Its length is the low nibble of byte 0
            // times 4, so the ICMP type follows at that offset (20 for a header without options).
            types.append(datagram[(datagram[0] & 0x0F) * 4]);
        }
        EXPECT_EQ(types, filtered ? QList<int>{0} : QList<int>({8, 0})) << filtered;
    }
}

// The ping check waits on the event loop, not in it: a timer keeps ticking between the
// DISCOVER and its offer while the probe of a silent address runs to its time-out.
TEST_F(DhcpNetworkTest, EventLoopRunsOnWhileAnAddressIsProbed) {
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    StartServer("192.168.77.10", "192.168.77.20", "fw.bin", std::make_unique<IcmpProbe>());
    int ticksAtDiscover = -1, ticksAtOffer = -1;
    // Replaces the host that StartServer built with one whose callbacks record the tick count when
    // the request is logged and when the offer is sent.
    host = std::make_unique<DhcpHost>(
        *server,
        [&](const QString& line) {
            if (line.startsWith("Received")) ticksAtDiscover = ticks;
        },
        [&] { ticksAtOffer = ticks; });
    // Open has to bind again for the new host, since the old one has been destroyed.
    ASSERT_TRUE(host->Open("192.168.77.1")) << host->LastError().toStdString();

    const QList<QByteArray> offer =
        Exchange(MakeRequest(Mac(1), kDiscover), IcmpProbe::kTimeoutMs + 1500);
    ASSERT_EQ(offer.size(), 1);
    EXPECT_EQ(YourAddress(offer[0]), Ip("192.168.77.10"));
    ASSERT_GE(ticksAtDiscover, 0);
    // About a second of 20 ms ticks; a probe that held the loop would leave none.
    EXPECT_GE(ticksAtOffer - ticksAtDiscover, 10);
}
