/*
 * Tests BuildReply directly, on a 1500-byte buffer holding a request, against a hand-annotated
 * golden offer. They check that an ACK differs only in the type byte, that a BOOTP reply equals
 * the DHCP offer, that the length is the request's but at least 300, and that the file field holds
 * just the image name. They also check that boot file names of 128 or more bytes are rejected by
 * both ValidateBootFileName and BuildReply, which returns 0.
 */
#include <gtest/gtest.h>

#include <array>

#include "tests/dhcp/DhcpTestPackets.h"
#include "upgrade/dhcp/DhcpProtocol.h"
#include "upgrade/dhcp/DhcpReply.h"

using dhcptest::Ip;
using dhcptest::MakeRequest;

namespace {

// Spaces only group the hex digits for reading, so they are removed before decoding.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
QByteArray Zeros(int n) { return QByteArray(n, '\0'); }

// serverAddress ends up in siaddr and hostAddress in option 54, as the golden bytes show.
DhcpReplyFields Fields() {
    DhcpReplyFields f;
    f.serverAddress = Ip("192.168.77.5");
    f.hostAddress = Ip("192.168.77.1");
    f.subnetMask = Ip("255.255.255.0");
    f.gateway = Ip("192.168.77.254");
    f.dns = Ip("192.168.77.53");
    f.bootFile = "fw.bin";
    return f;
}

// Builds the reply in a 1500-byte buffer as the server does and returns its bytes.
QByteArray Reply(const QByteArray& request, bool bootp, bool ack,
                 std::array<uint8_t, 1500>& buffer) {
    // BuildReply rewrites the request in place, so the request's bytes are copied in first and
    // `buffer` is also the output.
    std::copy(request.begin(), request.end(), buffer.begin());
    // Every reply offers 192.168.77.10. The return value is the reply's length.
    const int n = BuildReply(buffer, static_cast<int>(request.size()), bootp, ack,
                             Ip("192.168.77.10"), Fields());
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), n);
}

// The offer to a 300-byte DISCOVER from 02-00-5E-10-20-01, annotated.
QByteArray GoldenOffer() {
    return Hex("02 01 06 00")                   // op reply, htype, hlen, hops kept
           + Hex("12345678")                    // xid kept
           + Hex("0000 0000")                   // secs, flags kept
           + Hex("00000000")                    // ciaddr kept
           + Hex("c0a84d0a")                    // yiaddr 192.168.77.10
           + Hex("c0a84d05")                    // siaddr 192.168.77.5, the TFTP server
           + Hex("00000000")                    // giaddr kept
           + Hex("02005e102001") + Zeros(10)    // chaddr kept
           + Zeros(64)                          // sname kept
           + QByteArray("fw.bin") + Zeros(122)  // file
           + Hex("63825363")                    // magic cookie
           + Hex("35 01 02")                    // 53: DHCPOFFER
           + Hex("36 04 c0a84d01")              // 54: server id, the host address
           + Hex("01 04 ffffff00")              // 1: subnet mask
           + Hex("03 04 c0a84dfe")              // 3: router
           + Hex("06 04 c0a84d35")              // 6: DNS
           + Hex("33 04 0002a300")              // 51: lease 172,800 s
           + Hex("3a 04 00015180")              // 58: renewal 86,400 s
           + Hex("3b 04 00015180")              // 59: rebinding 86,400 s
           + Hex("ff")                          // end, at 285
           + Zeros(14);                         // zeros to the request's length, 300
}

}  // namespace

TEST(DhcpReply, OfferMatchesGoldenBytes) {
    std::array<uint8_t, 1500> buffer{};
    const QByteArray offer =
        Reply(MakeRequest(dhcptest::Mac(1), dhcp::kDhcpDiscover), false, false, buffer);
    const QByteArray golden = GoldenOffer();
    ASSERT_EQ(golden.size(), 300);
    EXPECT_EQ(offer.toHex(' '), golden.toHex(' '));
}

TEST(DhcpReply, AckCarriesTypeFiveAndBootpReplyWritesTheTypeOption) {
    std::array<uint8_t, 1500> buffer{};
    const QByteArray ack =
        Reply(MakeRequest(dhcptest::Mac(1), dhcp::kDhcpRequest), false, true, buffer);
    QByteArray expected = GoldenOffer();
    // 242 is the value byte of option 53, where an ACK carries 5.
    expected[242] = 5;
    EXPECT_EQ(ack.toHex(' '), expected.toHex(' '));

    // Cleared so that nothing from the ACK's build carries over into the BOOTP reply.
    buffer.fill(0);
    const QByteArray bootp =
        Reply(MakeRequest(dhcptest::Mac(1), std::nullopt), true, false, buffer);
    // A BOOTP reply is byte for byte the DHCP offer, including option 53 with type 2.
    EXPECT_EQ(bootp.toHex(' '), GoldenOffer().toHex(' '));
}

// The reply is padded to 300 bytes, but a longer request keeps its length: 241 and 299 give 300,
// while 548 stays 548.
TEST(DhcpReply, LengthIsTheRequestsButAtLeast300) {
    const struct {
        int requestLength;
        int replyLength;
    } cases[] = {{241, 300}, {285, 300}, {299, 300}, {300, 300}, {548, 548}, {1500, 1500}};
    for (const auto& c : cases) {
        std::array<uint8_t, 1500> buffer;
        // Every byte past the end option must come back as zero, so any byte BuildReply failed to
        // clear would show as 0xEE.
        buffer.fill(0xEE);  // stale bytes of an earlier, longer datagram
        const QByteArray reply = Reply(MakeRequest(dhcptest::Mac(1), std::nullopt, c.requestLength),
                                       true, false, buffer);
        ASSERT_EQ(reply.size(), c.replyLength) << c.requestLength;
        EXPECT_EQ(dhcptest::At(reply, 285), 255) << c.requestLength;
        EXPECT_EQ(reply.mid(286), Zeros(c.replyLength - 286)) << c.requestLength;
    }
}

TEST(DhcpReply, FileFieldHoldsOnlyTheImageName) {
    std::array<uint8_t, 1500> buffer{};
    QByteArray request = MakeRequest(dhcptest::Mac(1), dhcp::kDhcpDiscover);
    const QByteArray generic = "a-generic-boot-file-name-the-client-asked-for";
    // A name the client wrote into the file field has to be fully overwritten, and the rest of the
    // 128-byte field zeroed.
    request.replace(108, generic.size(), generic);
    const QByteArray reply = Reply(request, false, false, buffer);
    EXPECT_EQ(reply.mid(108, 128), QByteArray("fw.bin") + Zeros(122));
}

// The file field is 128 bytes, so 127 bytes is the longest name that leaves room for its zero.
TEST(DhcpReply, BootFileNameMustLeaveRoomForItsTerminatingZero) {
    EXPECT_TRUE(ValidateBootFileName(QString(127, 'a')).isEmpty());
    const QString tooLong = ValidateBootFileName(QString(128, 'a'));
    EXPECT_TRUE(tooLong.contains("128 bytes")) << tooLong.toStdString();
    EXPECT_TRUE(tooLong.contains("127")) << tooLong.toStdString();
    // Counted in bytes of the 8-bit encoding, not in characters.
    EXPECT_FALSE(ValidateBootFileName(QString(64, QChar(0x00E9))).isEmpty());

    std::array<uint8_t, 1500> buffer{};
    DhcpReplyFields f = Fields();
    f.bootFile = QByteArray(128, 'a');
    // A 128-byte name makes BuildReply return 0, meaning no reply is built.
    EXPECT_EQ(BuildReply(buffer, 300, true, false, 1, f), 0);
}
