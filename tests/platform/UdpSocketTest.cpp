#include "platform/InterfaceAddresses.h"
#include "platform/UdpSocket.h"
#include "tests/support/NetNamespace.h"

#include <gtest/gtest.h>

using namespace platform;
using tessaly::test::PeerNamespace;
using tessaly::test::PumpEventsUntil;

namespace {

class CollectingSocket : public UdpSocket {
public:
    std::vector<int> lengths;
    QString lastSender;

protected:
    void OnReceive(int) override {
        char buffer[2000];
        lengths.push_back(ReceiveFrom(buffer, sizeof buffer, &lastSender));
    }
};

}  // namespace

TEST(UdpSocket, OversizeDatagramIsAReceiveErrorAndExactFitIsKept) {
    TESSALY_REQUIRE_NETNS();
    CollectingSocket receiver;
    ASSERT_TRUE(receiver.Create("127.0.0.1", 25120)) << receiver.LastError().toStdString();
    UdpSocket sender;
    ASSERT_TRUE(sender.Create("127.0.0.1", 0));
    std::vector<char> data(2001, 'x');
    ASSERT_EQ(sender.SendTo(data.data(), 2000, "127.0.0.1", 25120), 2000);
    ASSERT_EQ(sender.SendTo(data.data(), 2001, "127.0.0.1", 25120), 2001);
    ASSERT_TRUE(PumpEventsUntil([&] { return receiver.lengths.size() == 2; }, 2000));
    EXPECT_EQ(receiver.lengths[0], 2000);
    EXPECT_EQ(receiver.lengths[1], -1);
    EXPECT_EQ(receiver.lastSender, "127.0.0.1");
}

TEST(UdpSocket, BoundToHostAddressHearsBroadcastsOfItsInterfaceOnly) {
    TESSALY_REQUIRE_NETNS();
    PeerNamespace peer;
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
    CollectingSocket receiver;
    ASSERT_TRUE(receiver.Create("192.168.77.1", 25120, {.broadcast = true, .hearBroadcasts = true}))
        << receiver.LastError().toStdString();
    // A module on another subnet broadcasts its reply.
    ASSERT_EQ(peer.Run({"ip", "addr", "add", "10.9.9.9/8", "dev", peer.peerInterface()}), 0);
    ASSERT_EQ(peer.Run({"ip", "route", "add", "255.255.255.255/32", "dev", peer.peerInterface(), "src", "10.9.9.9"}), 0);
    QByteArray out;
    const QString sender = TESSALY_BUILD_PATH("tests/support/udp-send");
    ASSERT_EQ(peer.Run({sender, "255.255.255.255", "25120", "DEDIZURI", "10.9.9.9"}, 5000, &out), 0)
        << out.toStdString();
    EXPECT_TRUE(PumpEventsUntil([&] { return !receiver.lengths.empty(); }, 3000));
    EXPECT_EQ(receiver.lastSender, "10.9.9.9");
}

TEST(UdpSocket, BindFailureSaysWhichPortAndWhy) {
    TESSALY_REQUIRE_NETNS();
    UdpSocket first, second;
    ASSERT_TRUE(first.Create("127.0.0.1", 6969));
    EXPECT_FALSE(second.Create("127.0.0.1", 6969));
    EXPECT_TRUE(second.LastError().contains("6969")) << second.LastError().toStdString();
    EXPECT_TRUE(second.LastError().contains("in use")) << second.LastError().toStdString();
    UdpSocket notLocal;
    EXPECT_FALSE(notLocal.Create("192.0.2.55", 25120, {.hearBroadcasts = true}));
}

TEST(InterfaceAddresses, LoopbackComesLast) {
    TESSALY_REQUIRE_NETNS();
    PeerNamespace peer;
    ASSERT_TRUE(peer.ok());
    const auto list = LocalIPv4Addresses();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].address, "192.168.77.1");
    EXPECT_TRUE(list[1].loopback);
    EXPECT_EQ(GatewayForAddress("192.168.77.1"), "0.0.0.0");
    ASSERT_EQ(tessaly::test::RunCommand({"ip", "route", "add", "default", "via", "192.168.77.254"}), 0);
    EXPECT_EQ(GatewayForAddress("192.168.77.1"), "192.168.77.254");
}
