#include <gtest/gtest.h>

#include <QSet>

#include "tests/dhcp/DhcpTestPackets.h"
#include "upgrade/dhcp/DhcpServer.h"
#include "upgrade/dhcp/LeaseTable.h"

using dhcptest::At;
using dhcptest::Ip;
using dhcptest::Mac;
using dhcptest::MakeRequest;
using dhcptest::U32At;
using dhcptest::WithServerId;

namespace {

constexpr uint8_t kDiscover = 1, kRequest = 3, kDecline = 4, kRelease = 7, kInform = 8;

struct DhcpServerExchange : ::testing::Test {
    LeaseTable leases;
    DhcpServer server{leases};
    int64_t now = 1000;
    QSet<uint32_t> answering;  // addresses that answer the ping check
    QList<uint32_t> probed;

    void SetUp() override { Start("192.168.77.10", "192.168.77.20"); }
    void Start(const char* start, const char* end, const char* mask = "255.255.255.0",
               const char* gateway = "192.168.77.254", const char* host = "192.168.77.1") {
        const DhcpSettings s{.start = Ip(start),
                             .end = Ip(end),
                             .gateway = Ip(gateway),
                             .mask = Ip(mask),
                             .dns = Ip("192.168.77.53"),
                             .server = Ip(host)};
        ASSERT_TRUE(server.Start(s, QString::fromLatin1(host), "fw.bin").isEmpty());
    }
    // Handles a request and answers each probe it leads to at once; the outcome carries every
    // log line and the last reply.
    DhcpOutcome Handle(const QByteArray& request) {
        DhcpOutcome all = server.HandleRequest(request, now);
        for (std::optional<uint32_t> probe = all.probe; probe;) {
            probed.append(*probe);
            const DhcpOutcome next = server.OnProbeResult(*probe, answering.contains(*probe), now);
            all.logBeforeReply += next.logBeforeReply;
            all.logAfterReply += next.logAfterReply;
            all.replyLength = next.replyLength;
            all.leasesChanged |= next.leasesChanged;
            probe = next.probe;
        }
        all.probe.reset();
        return all;
    }
    QByteArray ReplyBytes(const DhcpOutcome& o) {
        return QByteArray(reinterpret_cast<const char*>(server.Buffer()), o.replyLength);
    }
    // The address a module is offered, or 0 for no offer.
    uint32_t Offered(uint8_t mac) {
        const DhcpOutcome o = Handle(MakeRequest(Mac(mac), kDiscover));
        return o.replyLength > 0 ? U32At(ReplyBytes(o), 16) : 0;
    }
    void AddLease(const char* ip, const char* mac) {
        leases.Append(
            {.address = Ip(ip), .mac = platform::ParseMac(QString::fromLatin1(mac)).value()});
    }
};

}  // namespace

TEST_F(DhcpServerExchange, DiscoverThenRequestGivesOfferAndAckWithTheLogLines) {
    const DhcpOutcome offer = Handle(MakeRequest(Mac(0xA1), kDiscover));
    EXPECT_EQ(offer.logBeforeReply,
              "Received a DHCP request from device with MAC 02-00-5E-10-20-A1\r\n");
    EXPECT_TRUE(offer.logAfterReply.isEmpty());
    ASSERT_EQ(offer.replyLength, 300);
    QByteArray reply = ReplyBytes(offer);
    EXPECT_EQ(At(reply, 0), 2);
    EXPECT_EQ(At(reply, 242), 2);
    EXPECT_EQ(U32At(reply, 16), Ip("192.168.77.10"));
    EXPECT_EQ(U32At(reply, 245), Ip("192.168.77.1"));
    EXPECT_EQ(leases.Count(), 1);  // the row comes with the offer
    EXPECT_TRUE(offer.leasesChanged);
    EXPECT_TRUE(server.OfferPending(Mac(0xA1), now));

    const DhcpOutcome ack =
        Handle(WithServerId(MakeRequest(Mac(0xA1), kRequest, 548), Ip("192.168.77.1")));
    EXPECT_TRUE(ack.logBeforeReply.isEmpty());
    EXPECT_EQ(ack.logAfterReply,
              "Assigned IP 192.168.77.10 to device with MAC 02-00-5E-10-20-A1\r\n\r\n");
    ASSERT_EQ(ack.replyLength, 548);
    reply = ReplyBytes(ack);
    EXPECT_EQ(At(reply, 242), 5);
    EXPECT_EQ(U32At(reply, 16), Ip("192.168.77.10"));
    EXPECT_EQ(leases.Count(), 1);
    EXPECT_FALSE(server.OfferPending(Mac(0xA1), now));
}

// The probe is a question answered later: the exchange waits in the server, others go on, and
// each answer turns into the offer of the request it belongs to.
TEST_F(DhcpServerExchange, ExchangesWaitForTheirProbeWhileOthersGoOn) {
    const DhcpOutcome first = server.HandleRequest(MakeRequest(Mac(1), kDiscover, 300, 0x111), now);
    EXPECT_EQ(first.probe, Ip("192.168.77.10"));
    EXPECT_EQ(first.replyLength, 0);
    EXPECT_EQ(first.logBeforeReply,
              "Received a DHCP request from device with MAC 02-00-5E-10-20-01\r\n");
    EXPECT_TRUE(server.HandleRequest(MakeRequest(Mac(1), kDiscover), now).logBeforeReply.isEmpty());
    const DhcpOutcome second =
        server.HandleRequest(MakeRequest(Mac(2), std::nullopt, 400, 0x222), now, 1068);
    EXPECT_EQ(second.probe, Ip("192.168.77.11"));
    EXPECT_EQ(server.WaitingForProbe(), 2);
    EXPECT_EQ(leases.Count(), 0);

    const DhcpOutcome bootp = server.OnProbeResult(Ip("192.168.77.11"), false, now);
    ASSERT_EQ(bootp.replyLength, 400);
    EXPECT_EQ(bootp.replyPort, 1068);
    EXPECT_EQ(U32At(ReplyBytes(bootp), 4), 0x222u);
    EXPECT_EQ(U32At(ReplyBytes(bootp), 16), Ip("192.168.77.11"));

    // The first address answers: the next free one is asked for the same exchange.
    const DhcpOutcome answered = server.OnProbeResult(Ip("192.168.77.10"), true, now);
    EXPECT_EQ(answered.replyLength, 0);
    EXPECT_EQ(answered.probe, Ip("192.168.77.12"));
    const DhcpOutcome offer = server.OnProbeResult(Ip("192.168.77.12"), false, now);
    ASSERT_EQ(offer.replyLength, 300);
    EXPECT_EQ(U32At(ReplyBytes(offer), 4), 0x111u);
    EXPECT_EQ(U32At(ReplyBytes(offer), 16), Ip("192.168.77.12"));
    EXPECT_EQ(At(ReplyBytes(offer), 242), 2);
    EXPECT_EQ(server.WaitingForProbe(), 0);
    ASSERT_EQ(leases.Count(), 2);
    EXPECT_EQ(platform::FormatIPv4(leases.At(1).address), "192.168.77.12");
    EXPECT_EQ(server.Pool().Entry(0).inUse, 1);  // the answering address is not tried again

    // An answer nobody waits for (asked before a restart) changes nothing.
    EXPECT_EQ(server.OnProbeResult(Ip("192.168.77.13"), false, now).replyLength, 0);

    // A probe whose answer never comes does not shut its module out for good.
    EXPECT_EQ(server.HandleRequest(MakeRequest(Mac(3), kDiscover), now).probe, Ip("192.168.77.13"));
    now += DhcpServer::kOfferLifetimeMs;
    EXPECT_EQ(server.HandleRequest(MakeRequest(Mac(3), kDiscover), now).probe, Ip("192.168.77.14"));
    EXPECT_EQ(server.OnProbeResult(Ip("192.168.77.13"), false, now).replyLength, 0);
    EXPECT_EQ(server.WaitingForProbe(), 1);
}

TEST_F(DhcpServerExchange, ModulesBootingTogetherEachGetTheirOwnOffer) {
    for (uint8_t m = 1; m <= 3; ++m) EXPECT_EQ(Offered(m), Ip("192.168.77.10") + m - 1u) << int(m);
    EXPECT_EQ(server.PendingOffers(now), 3);
    // A repeated DISCOVER gets the same offer, without a probe.
    probed.clear();
    EXPECT_EQ(Offered(2), Ip("192.168.77.11"));
    EXPECT_TRUE(probed.isEmpty());
    for (const uint8_t m : std::initializer_list<uint8_t>{3, 1, 2}) {
        const DhcpOutcome ack =
            Handle(WithServerId(MakeRequest(Mac(m), kRequest), Ip("192.168.77.1")));
        ASSERT_GT(ack.replyLength, 0) << int(m);
        EXPECT_EQ(U32At(ReplyBytes(ack), 16), Ip("192.168.77.10") + m - 1u);
    }
    EXPECT_EQ(server.PendingOffers(now), 0);
    EXPECT_EQ(leases.Count(), 3);
}

// RFC 2131 4.3.2: a REQUEST names the server it chose, or none when the client reboots (its
// address in option 50) or renews (its address in ciaddr).
TEST_F(DhcpServerExchange, RequestIsAnsweredOnlyWhenItIsOurs) {
    const uint32_t ours = Ip("192.168.77.1"), other = Ip("10.9.9.9"), foreign = Ip("10.9.9.50");
    const uint32_t offered = Ip("192.168.77.10"), listed = Ip("192.168.77.15");
    const struct {
        const char* name;
        bool offered;  // the module was offered an address just before: .15 when listed, else .10
        bool listed;   // the module has a lease row for .15
        std::optional<uint32_t> serverId;
        int idLength;
        uint32_t requested;  // option 50, 0: none
        uint32_t ciaddr;
        uint32_t acked;  // 0: no answer
        int rowsGone;
    } cases[] = {
        {"our offer", true, false, ours, 4, 0, 0, offered, 0},
        {"another server's: the row made with our offer goes", true, false, other, 4, foreign, 0, 0,
         1},
        {"another server's after an offer of a listed address", true, true, other, 4, 0, 0, 0, 0},
        {"malformed server id", true, false, ours, 3, 0, 0, 0, 0},
        {"init-reboot of a pending offer", true, false, std::nullopt, 4, 0, 0, offered, 0},
        {"init-reboot asking for the pending offer", true, false, std::nullopt, 4, offered, 0,
         offered, 0},
        {"init-reboot asking for another address, offer pending", true, false, std::nullopt, 4,
         foreign, 0, 0, 0},
        {"init-reboot of a listed module", false, true, std::nullopt, 4, 0, 0, listed, 0},
        {"init-reboot asking for the listed address", false, true, std::nullopt, 4, listed, 0,
         listed, 0},
        {"init-reboot asking for another address, listed", false, true, std::nullopt, 4, foreign, 0,
         0, 0},
        {"renewal of the listed address", false, true, std::nullopt, 4, 0, listed, listed, 0},
        {"renewal of another address, listed", false, true, std::nullopt, 4, 0, foreign, 0, 0},
        {"renewal of another address, offer pending", true, false, std::nullopt, 4, 0, foreign, 0,
         0},
        {"ours, listed, offer expired", false, true, ours, 4, 0, 0, listed, 0},
        {"init-reboot of an unknown module", false, false, std::nullopt, 4, 0, 0, 0, 0},
        {"ours, unknown module", false, false, ours, 4, 0, 0, 0, 0},
        {"another server's, listed module", false, true, other, 4, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        leases.Clear();
        if (c.listed) AddLease("192.168.77.15", "02-00-5E-10-20-07");
        Start("192.168.77.10", "192.168.77.20");
        if (c.offered) {
            ASSERT_EQ(Offered(7), c.listed ? listed : offered) << c.name;
        }
        const int rows = leases.Count();
        probed.clear();
        QByteArray request = MakeRequest(Mac(7), kRequest);
        if (c.serverId) request = WithServerId(request, *c.serverId, c.idLength);
        if (c.requested) request = dhcptest::WithRequestedAddress(request, c.requested);
        if (c.ciaddr) request = dhcptest::WithClientAddress(request, c.ciaddr);
        const DhcpOutcome o = Handle(request);
        EXPECT_EQ(o.replyLength > 0 ? U32At(ReplyBytes(o), 16) : 0, c.acked) << c.name;
        EXPECT_TRUE(probed.isEmpty()) << c.name;  // a REQUEST never takes a pool address
        EXPECT_EQ(leases.Count(), rows - c.rowsGone) << c.name;
        EXPECT_EQ(o.leasesChanged, c.rowsGone > 0) << c.name;
        // Answered, or declined by naming another server; one left unanswered changes nothing.
        EXPECT_EQ(server.OfferPending(Mac(7), now),
                  c.offered && c.acked == 0 && c.serverId != other)
            << c.name;
    }
}

// A bystander that took another server's offer must not get our address when it reboots.
TEST_F(DhcpServerExchange, BystanderThatChoseAnotherServerIsNotGivenOurAddressLater) {
    const uint32_t foreign = Ip("10.9.9.50");
    ASSERT_EQ(Offered(9), Ip("192.168.77.10"));
    const DhcpOutcome chose = Handle(dhcptest::WithRequestedAddress(
        WithServerId(MakeRequest(Mac(9), kRequest), Ip("10.9.9.9")), foreign));
    EXPECT_EQ(chose.replyLength, 0);
    EXPECT_EQ(leases.Count(), 0);
    EXPECT_EQ(
        Handle(dhcptest::WithRequestedAddress(MakeRequest(Mac(9), kRequest), foreign)).replyLength,
        0);
    EXPECT_EQ(Handle(MakeRequest(Mac(9), kRequest)).replyLength, 0);
    // Its address went back to the pool.
    EXPECT_EQ(Offered(10), Ip("192.168.77.10"));
}

// The same while our ping check for its address still runs: the answer makes no row and no offer.
TEST_F(DhcpServerExchange, ModuleThatChoseAnotherServerDuringThePingGetsNoRow) {
    ASSERT_EQ(server.HandleRequest(MakeRequest(Mac(9), kDiscover), now).probe, Ip("192.168.77.10"));
    EXPECT_EQ(server.HandleRequest(WithServerId(MakeRequest(Mac(9), kRequest), Ip("10.9.9.9")), now)
                  .replyLength,
              0);
    const DhcpOutcome pinged = server.OnProbeResult(Ip("192.168.77.10"), false, now);
    EXPECT_EQ(pinged.replyLength, 0);
    EXPECT_FALSE(pinged.leasesChanged);
    EXPECT_EQ(leases.Count(), 0);
    EXPECT_FALSE(server.OfferPending(Mac(9), now));
    // Its address went back to the pool.
    EXPECT_EQ(Offered(10), Ip("192.168.77.10"));
}

TEST_F(DhcpServerExchange, AnotherServerIsLoggedOncePerServer) {
    const QString told =
        "Another DHCP server at 10.9.9.9 answers on this segment: modules may take its address "
        "and never ask for the image.\r\n";
    const DhcpOutcome first = Handle(WithServerId(MakeRequest(Mac(1), kRequest), Ip("10.9.9.9")));
    EXPECT_EQ(first.logBeforeReply, told);
    EXPECT_EQ(first.replyLength, 0);
    EXPECT_TRUE(Handle(WithServerId(MakeRequest(Mac(2), kRequest), Ip("10.9.9.9")))
                    .logBeforeReply.isEmpty());
    EXPECT_TRUE(Handle(WithServerId(MakeRequest(Mac(3), kRequest), Ip("10.9.9.8")))
                    .logBeforeReply.contains("10.9.9.8"));

    // Forged identifiers: eight servers are named, then one line says there are more.
    Start("192.168.77.10", "192.168.77.20");
    QStringList lines;
    for (uint32_t i = 1; i <= 20; ++i)
        for (int repeat = 0; repeat < 2; ++repeat)
            lines += Handle(WithServerId(MakeRequest(Mac(4), kRequest), Ip("10.8.0.0") + i))
                         .logBeforeReply.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 9);
    EXPECT_TRUE(lines[7].startsWith("Another DHCP server at 10.8.0.8 "));
    EXPECT_EQ(lines[8], "More DHCP servers answer on this segment; further ones are not named.");
}

TEST_F(DhcpServerExchange, IgnoredRequestsGetNoReplyAndNoLog) {
    for (const QByteArray& p : {MakeRequest(Mac(1), kRequest),  // unknown module: no answer
                                MakeRequest(Mac(1), 2), MakeRequest(Mac(1), 5),
                                MakeRequest(Mac(1), kDiscover).left(200), QByteArray(1501, '\1')}) {
        const DhcpOutcome o = Handle(p);
        EXPECT_EQ(o.replyLength, 0);
        EXPECT_TRUE(o.logBeforeReply.isEmpty() && o.logAfterReply.isEmpty());
    }
    EXPECT_EQ(server.OnDatagram(0, 68, now).replyLength, 0);
    EXPECT_EQ(server.OnDatagram(-1, 68, now).replyLength, 0);
    EXPECT_EQ(leases.Count(), 0);
}

TEST_F(DhcpServerExchange, InformIsAnsweredAsBootpWithTypeTwo) {
    const DhcpOutcome o = Handle(MakeRequest(Mac(3), kInform));
    EXPECT_EQ(o.logBeforeReply,
              "Received a BOOTP request from device with MAC 02-00-5E-10-20-03\r\n");
    ASSERT_EQ(o.replyLength, 300);
    EXPECT_EQ(At(ReplyBytes(o), 242), 2);
    EXPECT_FALSE(server.OfferPending(Mac(3), now));
    // While a module's own offer is out, its BOOTP-kind requests wait as before.
    ASSERT_GT(Offered(4), 0u);
    EXPECT_EQ(Handle(MakeRequest(Mac(4), kInform)).replyLength, 0);
}

// RFC 2131 4.3.3 and 4.3.4: neither a DECLINE nor a RELEASE is answered; a declined address is
// used by another host and is not offered again.
TEST_F(DhcpServerExchange, DeclineAndReleaseGetNoReplyAndADeclinedAddressIsNotOfferedAgain) {
    const uint32_t ours = Ip("192.168.77.1"), first = Ip("192.168.77.10");
    auto decline = [&](uint8_t mac, uint32_t address, uint32_t serverId) {
        return Handle(dhcptest::WithRequestedAddress(
            WithServerId(MakeRequest(Mac(mac), kDecline), serverId), address));
    };
    ASSERT_EQ(Offered(1), first);
    // Not this module's address, or meant for another server: nothing happens.
    for (const DhcpOutcome& o : {decline(2, first, ours), decline(1, Ip("192.168.77.11"), ours),
                                 decline(1, first, Ip("10.9.9.9"))}) {
        EXPECT_EQ(o.replyLength, 0);
        EXPECT_TRUE(o.logBeforeReply.isEmpty());
    }
    EXPECT_EQ(leases.Count(), 1);

    const DhcpOutcome declined = decline(1, first, ours);
    EXPECT_EQ(declined.replyLength, 0);
    EXPECT_EQ(declined.logBeforeReply,
              "Device with MAC 02-00-5E-10-20-01 declined IP 192.168.77.10: another host uses "
              "it, so it is not offered again.\r\n");
    EXPECT_TRUE(declined.leasesChanged);
    EXPECT_EQ(leases.Count(), 0);
    EXPECT_FALSE(server.OfferPending(Mac(1), now));
    EXPECT_EQ(Offered(1), Ip("192.168.77.11"));
    // Not even once Delete All has freed every address.
    server.DeleteAllLeases();
    EXPECT_EQ(Offered(2), Ip("192.168.77.11"));

    const DhcpOutcome released = Handle(MakeRequest(Mac(2), kRelease));
    EXPECT_EQ(released.replyLength, 0);
    EXPECT_TRUE(released.logBeforeReply.isEmpty());
    EXPECT_EQ(leases.Count(), 1);
}

TEST_F(DhcpServerExchange, UnansweredOfferExpiresAndRestartClearsIt) {
    ASSERT_EQ(Offered(1), Ip("192.168.77.10"));
    now += DhcpServer::kOfferLifetimeMs - 1;
    EXPECT_TRUE(server.OfferPending(Mac(1), now));
    now += 1;
    EXPECT_FALSE(server.OfferPending(Mac(1), now));
    // The module keeps its row, and with it its address.
    EXPECT_EQ(Offered(1), Ip("192.168.77.10"));
    Start("192.168.77.10", "192.168.77.20");
    EXPECT_FALSE(server.OfferPending(Mac(1), now));
}

TEST_F(DhcpServerExchange, EmptyRangeLogsButNeitherRepliesNorLeavesAnOfferPending) {
    Start("192.168.77.20", "192.168.77.20");
    const DhcpOutcome o = Handle(MakeRequest(Mac(1), kDiscover));
    EXPECT_EQ(o.logBeforeReply,
              "Received a DHCP request from device with MAC 02-00-5E-10-20-01\r\n");
    EXPECT_EQ(o.replyLength, 0);
    EXPECT_FALSE(server.OfferPending(Mac(1), now));
    EXPECT_EQ(Handle(MakeRequest(Mac(1), std::nullopt)).replyLength, 0);
    EXPECT_EQ(leases.Count(), 0);
    EXPECT_TRUE(probed.isEmpty());
}

TEST_F(DhcpServerExchange, NetworkBroadcastHostAndGatewayAreNeverOffered) {
    const struct {
        const char* name;
        const char* start;
        const char* end;
        const char* mask;
        const char* gateway;
        const char* host;
        QList<uint32_t> offered;  // in order, until nothing is left
    } cases[] = {
        {"top of a /24",
         "192.168.77.250",
         "192.168.77.255",
         "255.255.255.0",
         "192.168.77.254",
         "192.168.77.1",
         {Ip("192.168.77.250"), Ip("192.168.77.251"), Ip("192.168.77.252"), Ip("192.168.77.253")}},
        {"/29 blocks, host and gateway inside",
         "10.0.0.10",
         "10.0.0.20",
         "255.255.255.248",
         "10.0.0.12",
         "10.0.0.11",
         {Ip("10.0.0.10"), Ip("10.0.0.13"), Ip("10.0.0.14"), Ip("10.0.0.17"), Ip("10.0.0.18"),
          Ip("10.0.0.19"), Ip("10.0.0.20")}},
    };
    for (const auto& c : cases) {
        leases.Clear();
        Start(c.start, c.end, c.mask, c.gateway, c.host);
        QList<uint32_t> offered;
        for (uint8_t m = 1; m < 20; ++m)
            if (const uint32_t a = Offered(m)) offered.append(a);
        EXPECT_EQ(offered, c.offered) << c.name;
    }
    // A row left by older settings does not hand a module the broadcast address either.
    leases.Clear();
    AddLease("192.168.77.255", "02-00-5E-10-20-01");
    Start("192.168.77.10", "192.168.77.20");
    EXPECT_EQ(Offered(1), Ip("192.168.77.10"));
}

TEST_F(DhcpServerExchange, UsedUpPoolOffersNothingAndSaysSoOnce) {
    Start("192.168.77.10", "192.168.77.11");
    answering = {Ip("192.168.77.11")};
    EXPECT_EQ(Offered(1), Ip("192.168.77.10"));
    const DhcpOutcome second = Handle(MakeRequest(Mac(2), kDiscover));
    EXPECT_EQ(second.replyLength, 0);
    EXPECT_EQ(second.logBeforeReply,
              "Received a DHCP request from device with MAC 02-00-5E-10-20-02\r\n"
              "No free address left in the pool 192.168.77.10 - 192.168.77.11: new modules get "
              "no address until leases are deleted or the pool grows.\r\n");
    const DhcpOutcome third = Handle(MakeRequest(Mac(3), std::nullopt));
    EXPECT_EQ(third.replyLength, 0);
    EXPECT_FALSE(third.logBeforeReply.contains("No free address"));
    EXPECT_FALSE(server.OfferPending(Mac(2), now));
    EXPECT_EQ(leases.Count(), 1);

    // Reversed last octets make an empty pool: nobody is offered Start IP.
    Start("192.168.77.250", "192.168.78.5");
    EXPECT_EQ(Offered(4), 0u);
}

TEST_F(DhcpServerExchange, DeleteFreesTheLeasesAddressForTheNextModule) {
    Start("192.168.77.10", "192.168.77.11");
    ASSERT_EQ(Offered(1), Ip("192.168.77.10"));
    ASSERT_EQ(Offered(2), Ip("192.168.77.11"));
    ASSERT_EQ(Offered(3), 0u);

    server.DeleteLease(0);
    ASSERT_EQ(leases.Count(), 1);
    EXPECT_EQ(platform::FormatMac(leases.At(0).mac), "02-00-5E-10-20-02");
    // Its offer went with it: the deleted module's REQUEST is not answered with the address
    // that the next module now gets.
    EXPECT_EQ(Handle(MakeRequest(Mac(1), kRequest)).replyLength, 0);
    EXPECT_EQ(Offered(3), Ip("192.168.77.10"));

    // An address that another row still lists stays taken.
    AddLease("192.168.77.11", "02-00-5E-10-20-09");
    server.DeleteLease(0);  // .10 of module 3
    server.DeleteLease(0);  // .11 of module 2; module 9 still lists it
    EXPECT_EQ(Offered(4), Ip("192.168.77.10"));
    EXPECT_EQ(Offered(5), 0u);

    server.DeleteAllLeases();
    EXPECT_EQ(leases.Count(), 0);
    EXPECT_EQ(Offered(6), Ip("192.168.77.10"));
}

TEST_F(DhcpServerExchange, ListedModuleGetsItsAddressWithoutProbeEvenOutsideThePool) {
    AddLease("10.9.9.9", "02-00-5E-10-20-07");
    AddLease("10.9.9.8", "02-00-5E-10-20-07");  // the first row counts
    Start("192.168.77.10", "192.168.77.20");
    EXPECT_EQ(Offered(7), Ip("10.9.9.9"));
    EXPECT_TRUE(probed.isEmpty());
    EXPECT_EQ(Offered(0), Ip("192.168.77.10"));
    EXPECT_EQ(leases.Count(), 3);
}

TEST_F(DhcpServerExchange, StartRefusesAnImageNameThatDoesNotFit) {
    DhcpSettings s = server.Settings();
    s.start = Ip("10.0.0.10");
    const QString error = server.Start(s, "192.168.77.1", QString(128, 'x') + ".bin");
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(server.Settings().start, Ip("192.168.77.10"));  // unchanged
}
