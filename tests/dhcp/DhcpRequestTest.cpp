/*
 * Checks that ClassifyRequest sorts raw request bytes into a DhcpRequestKind, and that RequestMac
 * reads the client's hardware address. Each case starts from a MakeRequest packet. It then changes
 * single bytes with With, or truncates the packet, to reach the header, magic cookie and
 * option-parsing branches.
 */
#include <gtest/gtest.h>

#include "tests/dhcp/DhcpTestPackets.h"
#include "upgrade/dhcp/DhcpRequest.h"

using dhcptest::MakeRequest;

namespace {

// The bytes go in as a span, and the same size goes in again as an int length, so both always
// agree here.
DhcpRequestKind Classify(const QByteArray& p) {
    return ClassifyRequest(
        {reinterpret_cast<const uint8_t*>(p.constData()), static_cast<size_t>(p.size())},
        static_cast<int>(p.size()));
}

// The packet is taken by value, so every case edits its own copy; nesting With calls applies
// several byte changes in turn.
QByteArray With(QByteArray p, int offset, uint8_t value) {
    p[offset] = static_cast<char>(value);
    return p;
}

}  // namespace

TEST(DhcpRequest, ClassificationByHeaderAndMessageType) {
    const platform::MacAddress mac = dhcptest::Mac(1);
    const QByteArray discover = MakeRequest(mac, 1);
    QByteArray typeSecond = MakeRequest(mac, std::nullopt);
    // 55 (parameter list) first, then 53: the type is not the first option.
    const char opts[] = {55, 1, 1, 53, 1, 1, static_cast<char>(255)};
    // Writes the seven option bytes over offsets 240 to 246, the start of the option area right
    // after the cookie at 236 to 239.
    for (int i = 0; i < 7; ++i) typeSecond[240 + i] = opts[i];

    // Each case pairs a packet with its expected kind. In the pad case, offsets 240 to 243 become
    // 0, 53, 1, 1: a pad, then a discover type option. Offset 241 is the type option's length
    // byte, and 250 there runs past the packet's end.
    const struct {
        const char* name;
        QByteArray packet;
        DhcpRequestKind expected;
    } cases[] = {
        {"discover", discover, DhcpRequestKind::Discover},
        {"offer", MakeRequest(mac, 2), DhcpRequestKind::Offer},
        {"request", MakeRequest(mac, 3), DhcpRequestKind::Request},
        {"decline", MakeRequest(mac, 4), DhcpRequestKind::Decline},
        {"ack", MakeRequest(mac, 5), DhcpRequestKind::Ack},
        {"nak", MakeRequest(mac, 6), DhcpRequestKind::Bootp},
        {"release", MakeRequest(mac, 7), DhcpRequestKind::Release},
        {"inform", MakeRequest(mac, 8), DhcpRequestKind::Bootp},
        {"type 0", MakeRequest(mac, 0), DhcpRequestKind::Bootp},
        {"type 200", MakeRequest(mac, 200), DhcpRequestKind::Bootp},
        {"empty option list", MakeRequest(mac, std::nullopt), DhcpRequestKind::Bootp},
        {"type option of length 2", With(discover, 241, 2), DhcpRequestKind::Ignored},
        {"type not first", typeSecond, DhcpRequestKind::Discover},
        {"type after a pad", With(With(With(With(discover, 240, 0), 241, 53), 242, 1), 243, 1),
         DhcpRequestKind::Discover},
        {"options without a type", With(With(discover, 240, 55), 241, 1), DhcpRequestKind::Ignored},
        {"option running past the end", With(With(discover, 240, 55), 241, 250),
         DhcpRequestKind::Ignored},
        {"op 2", With(discover, 0, 2), DhcpRequestKind::Ignored},
        {"htype 6", With(discover, 1, 6), DhcpRequestKind::Ignored},
        {"hlen 16", With(discover, 2, 16), DhcpRequestKind::Ignored},
        {"bad cookie", With(discover, 239, 0x64), DhcpRequestKind::Ignored},
        {"cut before the cookie", discover.left(238), DhcpRequestKind::Ignored},
        {"cut inside the type option", discover.left(242), DhcpRequestKind::Bootp},  // type reads 0
        {"241 bytes ending in end option", MakeRequest(mac, std::nullopt, 241),
         DhcpRequestKind::Bootp},
        {"nothing", QByteArray(), DhcpRequestKind::Ignored},
    };
    // The case name is streamed into the failure message, so a failing row can be identified.
    for (const auto& c : cases) EXPECT_EQ(Classify(c.packet), c.expected) << c.name;
}

TEST(DhcpRequest, MacComesFromChaddr) {
    const QByteArray p = MakeRequest(dhcptest::Mac(0x9A), 1);
    const auto mac =
        RequestMac({reinterpret_cast<const uint8_t*>(p.constData()), static_cast<size_t>(p.size())},
                   static_cast<int>(p.size()));
    // Mac(0x9A) sets only the sixth byte; the other five come fixed from dhcptest::Mac.
    EXPECT_EQ(platform::FormatMac(mac), "02-00-5E-10-20-9A");
}
