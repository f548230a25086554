// The lease list is the MAC-to-address table, read row by row for every request, so the cost of
// an exchange grows with the number of leases. This prints how much.
#include <QByteArray>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "platform/NetAddress.h"
#include "upgrade/dhcp/DhcpServer.h"
#include "upgrade/dhcp/LeaseFile.h"
#include "upgrade/dhcp/LeaseTable.h"

namespace {

// Builds a 300-byte BOOTP request: op 1 (request), hardware type 1 and length 6 (Ethernet), and
// the MAC as client hardware address at offset 28. Then come the DHCP magic cookie at 236, option
// 53 (message type) with the given type, and the end option 255.
QByteArray Request(const platform::MacAddress& mac, uint8_t type) {
    QByteArray p(300, '\0');
    p[0] = 1;
    p[1] = 1;
    p[2] = 6;
    for (int i = 0; i < 6; ++i) p[28 + i] = static_cast<char>(mac[i]);
    const char cookie[4] = {99, static_cast<char>(130), 83, 99};
    for (int i = 0; i < 4; ++i) p[236 + i] = cookie[i];
    p[240] = 53;
    p[241] = 1;
    p[242] = static_cast<char>(type);
    p[243] = static_cast<char>(255);
    return p;
}

void FillLeases(LeaseTable& leases, int count) {
    leases.Clear();
    for (int i = 0; i < count; ++i)
        leases.Append({.address = 0x0A000000u | uint32_t(i),
                       .mac = {0x02, 0x00, 0x00, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)}});
}

}  // namespace

int main() {
    std::printf("%8s %16s %14s %12s\n", "leases", "exchange (us)", "save (ms)", "load (ms)");
    for (int count : {0, 100, 1000, 10000}) {
        LeaseTable leases;
        FillLeases(leases, count);
        DhcpServer server(leases);
        // Nobody answers the ping check.
        const auto handle = [&server](const QByteArray& datagram) {
            DhcpOutcome outcome = server.HandleRequest(datagram, 0);
            while (outcome.probe) outcome = server.OnProbeResult(*outcome.probe, false, 0);
        };
        DhcpSettings s;
        s.start = platform::ParseDottedQuad("192.168.1.10");
        s.end = platform::ParseDottedQuad("192.168.1.250");
        server.Start(s, "192.168.1.1", "fw.bin");

        // A module that is the last of the list: the worst case of the lookup.
        const platform::MacAddress mac{0x02,
                                       0x00,
                                       0x00,
                                       static_cast<uint8_t>((count - 1) >> 16),
                                       static_cast<uint8_t>(((count - 1) >> 8) & 0xFF),
                                       static_cast<uint8_t>((count - 1) & 0xFF)};
        // Message types 1 and 3 are DHCPDISCOVER and DHCPREQUEST.
        const QByteArray discover = Request(mac, 1), request = Request(mac, 3);
        // Fewer rounds for 10000 leases keep that row's run time bounded.
        const int rounds = count >= 10000 ? 200 : 2000;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < rounds; ++i) {
            handle(discover);
            handle(request);
        }
        // Average microseconds per round, each round being one DISCOVER and one REQUEST.
        const double exchangeUs = static_cast<double>(t.nsecsElapsed()) / 1000.0 / rounds;

        // A fresh directory for each row, removed with it when the iteration ends.
        QTemporaryDir dir;
        const QString path = dir.filePath("dhcp.dat");
        t.restart();
        SaveLeases(leases, path);
        const double saveMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        LeaseTable loaded;
        t.restart();
        // Times reading the file just saved into an empty table.
        LoadLeases(loaded, path);
        const double loadMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        std::printf("%8d %16.1f %14.2f %12.2f\n", count, exchangeUs, saveMs, loadMs);
    }
    return 0;
}
