// The lease file's text, as a user may have edited it, loaded into the lease list and then
// used by the DHCP server: nothing it holds may crash the server or make it hand an address
// to a module that is not the one listed.
#include <QByteArray>
#include <QString>
#include <optional>
#include <span>

#include "platform/NetAddress.h"
#include "tests/fuzz/FuzzSupport.h"
#include "upgrade/dhcp/DhcpProtocol.h"
#include "upgrade/dhcp/DhcpServer.h"
#include "upgrade/dhcp/LeaseFile.h"
#include "upgrade/dhcp/LeaseTable.h"

namespace {

QByteArray Discover(const platform::MacAddress& mac) {
    QByteArray packet(300, '\0');
    packet[dhcp::kOffsetOp] = char(dhcp::kOpRequest);
    packet[dhcp::kOffsetHtype] = char(dhcp::kHtypeEthernet);
    packet[dhcp::kOffsetHlen] = char(dhcp::kHlenEthernet);
    for (int i = 0; i < 6; ++i) packet[dhcp::kOffsetChaddr + i] = char(mac[size_t(i)]);
    for (int i = 0; i < 4; ++i) packet[dhcp::kOffsetMagicCookie + i] = char(dhcp::kMagicCookie[i]);
    packet[dhcp::kOffsetOptions] = char(dhcp::kOptionMessageType);
    packet[dhcp::kOffsetOptions + 1] = 1;
    packet[dhcp::kOffsetOptions + 2] = char(dhcp::kDhcpDiscover);
    packet[dhcp::kOffsetOptions + 3] = char(dhcp::kOptionEnd);
    return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    LeaseTable leases;
    leases.Append({.address = 1, .mac = {}});  // loading replaces every lease
    const int leftOut = ParseLeaseText(text, leases);
    FUZZ_CHECK(leases.Count() + leftOut == (text.count('$') + 1) / 2);

    // What is saved loads back as it was.
    LeaseTable again;
    ParseLeaseText(LeaseText(leases), again);
    FUZZ_CHECK(again.All() == leases.All());

    // The server reads every row's address and MAC address; a module listed with a well-formed
    // MAC gets the first listed address it can use, and a new one a fresh pool address or none.
    int64_t now = 0;
    DhcpServer server(leases);
    const auto handle = [&](const QByteArray& request) {
        DhcpOutcome outcome = server.HandleRequest(request, now);
        while (outcome.probe) outcome = server.OnProbeResult(*outcome.probe, false, now);
        return outcome;
    };
    DhcpSettings settings;
    settings.start = 0xC0A84D0Au;
    settings.end = 0xC0A84D14u;
    const uint32_t host = 0xC0A84D01u;
    FUZZ_CHECK(
        server.Start(settings, QStringLiteral("192.168.77.1"), QStringLiteral("fw.bin")).isEmpty());
    if (leases.Count() > 0) {
        const platform::MacAddress mac = leases.At(0).mac;
        // With no mask handed out, only 0.0.0.0, 255.255.255.255 and our own address are
        // unusable; the first other row with this MAC decides.
        std::optional<uint32_t> listed;
        for (const Lease& lease : leases.All()) {
            const uint32_t a = lease.address;
            if (lease.mac == mac && a != 0 && a != 0xFFFFFFFFu && a != host) {
                listed = a;
                break;
            }
        }
        const DhcpOutcome outcome = handle(Discover(mac));
        // Only a used-up pool leaves a module without an offer.
        FUZZ_CHECK(outcome.replyLength > 0 || !listed);
        const uint8_t* y = server.Buffer() + dhcp::kOffsetYiaddr;
        const uint32_t offered =
            uint32_t(y[0]) << 24 | uint32_t(y[1]) << 16 | uint32_t(y[2]) << 8 | y[3];
        if (listed)
            FUZZ_CHECK(offered == *listed);
        else if (outcome.replyLength > 0)
            FUZZ_CHECK(offered >= settings.start && offered <= settings.end);
    }
    now += DhcpServer::kOfferLifetimeMs;  // the offer above lapses
    const platform::MacAddress stranger{0x02, 0xFE, 0xED, 0xFA, 0xCE, 0x01};
    handle(Discover(stranger));
    return 0;
}
