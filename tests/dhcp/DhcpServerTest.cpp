#include <gtest/gtest.h>

#include "tests/dhcp/DhcpTestPackets.h"
#include "tests/dhcp/FakeProbe.h"
#include "upgrade/dhcp/DhcpServer.h"
#include "upgrade/dhcp/LeaseTable.h"

using dhcptest::At;
using dhcptest::Ip;
using dhcptest::Mac;
using dhcptest::MakeRequest;
using dhcptest::U32At;

namespace {

constexpr uint8_t kDiscover = 1, kRequest = 3, kRelease = 7;

struct DhcpServerExchange : ::testing::Test {
    LeaseTable leases;
    FakeProbe probe;
    int64_t now = 1000;
    DhcpServer server{leases, probe, [this] { return now; }};

    void SetUp() override { Start("192.168.77.10", "192.168.77.20"); }
    void Start(const char* start, const char* end) {
        DhcpSettings s;
        s.start = Ip(start);
        s.end = Ip(end);
        s.gateway = Ip("192.168.77.254");
        s.mask = Ip("255.255.255.0");
        s.dns = Ip("192.168.77.53");
        s.server = Ip("192.168.77.1");
        ASSERT_TRUE(server.Start(s, "192.168.77.1", "fw.bin").isEmpty());
    }
    QByteArray ReplyBytes(const DhcpOutcome& o) {
        return QByteArray(reinterpret_cast<const char*>(server.Buffer()), o.replyLength);
    }
};

}  // namespace

TEST_F(DhcpServerExchange, DiscoverThenRequestGivesOfferAndAckWithTheLogLines) {
    const DhcpOutcome offer = server.HandleRequest(MakeRequest(Mac(0xA1), kDiscover));
    EXPECT_EQ(offer.logBeforeReply,
              "Received a DHCP request from device with MAC 02-00-5E-10-20-A1\r\n");
    EXPECT_TRUE(offer.logAfterReply.isEmpty());
    ASSERT_EQ(offer.replyLength, 300);
    QByteArray reply = ReplyBytes(offer);
    EXPECT_EQ(At(reply, 0), 2);
    EXPECT_EQ(At(reply, 242), 2);
    EXPECT_EQ(U32At(reply, 16), Ip("192.168.77.10"));
    EXPECT_EQ(U32At(reply, 245), Ip("192.168.77.1"));
    EXPECT_EQ(leases.RowCount(), 1);  // the row comes with the offer
    EXPECT_TRUE(server.OfferPending());

    const DhcpOutcome ack = server.HandleRequest(MakeRequest(Mac(0xA1), kRequest, 548));
    EXPECT_TRUE(ack.logBeforeReply.isEmpty());
    EXPECT_EQ(ack.logAfterReply,
              "Assigned IP 192.168.77.10 to device with MAC 02-00-5E-10-20-A1\r\n\r\n");
    ASSERT_EQ(ack.replyLength, 548);
    reply = ReplyBytes(ack);
    EXPECT_EQ(At(reply, 242), 5);
    EXPECT_EQ(U32At(reply, 16), Ip("192.168.77.10"));
    EXPECT_EQ(leases.RowCount(), 1);
    EXPECT_FALSE(server.OfferPending());
}

TEST_F(DhcpServerExchange, WhileAnOfferIsPendingOnlyARequestIsAnswered) {
    ASSERT_GT(server.HandleRequest(MakeRequest(Mac(1), kDiscover)).replyLength, 0);
    const DhcpOutcome second = server.HandleRequest(MakeRequest(Mac(2), kDiscover));
    EXPECT_EQ(second.replyLength, 0);
    EXPECT_TRUE(second.logBeforeReply.isEmpty());
    EXPECT_EQ(server.HandleRequest(MakeRequest(Mac(2), std::nullopt)).replyLength, 0);  // BOOTP too
    // Any REQUEST ends the exchange, even one from another module.
    const DhcpOutcome ack = server.HandleRequest(MakeRequest(Mac(2), kRequest));
    EXPECT_GT(ack.replyLength, 0);
    EXPECT_EQ(ack.logAfterReply,
              "Assigned IP 192.168.77.11 to device with MAC 02-00-5E-10-20-02\r\n\r\n");
    EXPECT_GT(server.HandleRequest(MakeRequest(Mac(2), kDiscover)).replyLength, 0);
}

TEST_F(DhcpServerExchange, IgnoredRequestsGetNoReplyAndNoLog) {
    for (const QByteArray& p : {MakeRequest(Mac(1), kRequest),  // no offer pending: a renewal
                                MakeRequest(Mac(1), 2), MakeRequest(Mac(1), 5),
                                MakeRequest(Mac(1), kDiscover).left(200), QByteArray(1501, '\1')}) {
        const DhcpOutcome o = server.HandleRequest(p);
        EXPECT_EQ(o.replyLength, 0);
        EXPECT_TRUE(o.logBeforeReply.isEmpty() && o.logAfterReply.isEmpty());
    }
    EXPECT_EQ(server.OnDatagram(0).replyLength, 0);
    EXPECT_EQ(server.OnDatagram(-1).replyLength, 0);
    EXPECT_EQ(leases.RowCount(), 0);
}

TEST_F(DhcpServerExchange, ReleaseIsAnsweredAsBootpWithTypeTwo) {
    const DhcpOutcome o = server.HandleRequest(MakeRequest(Mac(3), kRelease));
    EXPECT_EQ(o.logBeforeReply,
              "Received a BOOTP request from device with MAC 02-00-5E-10-20-03\r\n");
    ASSERT_EQ(o.replyLength, 300);
    EXPECT_EQ(At(ReplyBytes(o), 242), 2);
    EXPECT_FALSE(server.OfferPending());
}

TEST_F(DhcpServerExchange, UnansweredOfferExpiresAndRestartClearsIt) {
    ASSERT_GT(server.HandleRequest(MakeRequest(Mac(1), kDiscover)).replyLength, 0);
    now += DhcpServer::kOfferLifetimeMs - 1;
    EXPECT_EQ(server.HandleRequest(MakeRequest(Mac(2), kDiscover)).replyLength, 0);
    now += 1;
    const DhcpOutcome second = server.HandleRequest(MakeRequest(Mac(2), kDiscover));
    EXPECT_GT(second.replyLength, 0);
    EXPECT_EQ(U32At(ReplyBytes(second), 16), Ip("192.168.77.11"));
    // The first module's late REQUEST is now just another REQUEST: it answers the second offer.
    Start("192.168.77.10", "192.168.77.20");
    EXPECT_FALSE(server.OfferPending());
    EXPECT_EQ(server.HandleRequest(MakeRequest(Mac(1), kRequest)).replyLength, 0);
}

TEST_F(DhcpServerExchange, EmptyRangeLogsButNeitherRepliesNorLeavesAnOfferPending) {
    Start("192.168.77.20", "192.168.77.20");
    const DhcpOutcome o = server.HandleRequest(MakeRequest(Mac(1), kDiscover));
    EXPECT_EQ(o.logBeforeReply,
              "Received a DHCP request from device with MAC 02-00-5E-10-20-01\r\n");
    EXPECT_EQ(o.replyLength, 0);
    EXPECT_FALSE(server.OfferPending());
    EXPECT_EQ(server.HandleRequest(MakeRequest(Mac(1), std::nullopt)).replyLength, 0);
    EXPECT_EQ(leases.RowCount(), 0);
}

TEST_F(DhcpServerExchange, ReversedLastOctetsOfferStartIpToEveryone) {
    Start("192.168.77.250", "192.168.78.5");
    for (uint8_t m : {1, 2}) {
        ASSERT_GT(server.HandleRequest(MakeRequest(Mac(m), kDiscover)).replyLength, 0);
        EXPECT_EQ(U32At(QByteArray(reinterpret_cast<const char*>(server.Buffer()), 300), 16),
                  Ip("192.168.77.250"));
        server.HandleRequest(MakeRequest(Mac(m), kRequest));
    }
    EXPECT_EQ(leases.RowCount(), 0);
}

TEST_F(DhcpServerExchange, StartRefusesAnImageNameThatDoesNotFit) {
    DhcpSettings s = server.Settings();
    s.start = Ip("10.0.0.10");
    const QString error = server.Start(s, "192.168.77.1", QString(128, 'x') + ".bin");
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(server.Settings().start, Ip("192.168.77.10"));  // unchanged
}
