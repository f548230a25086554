// DHCP/BOOTP requests through classification, the exchange and reply building, against a
// lease list and an address pool. The input is the server's settings followed by datagrams:
//   byte   last octet of Start IP
//   byte   last octet of End IP
//   byte   which pool addresses answer the probe (bit k: addresses whose last octet % 8 == k)
//   then per datagram: u16 length (big-endian; above 1500 is a receive error),
//                      byte clock advance in 100 ms steps (odd: the open probes are answered
//                      after the datagram, even: they stay open), the datagram's bytes.
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <span>

#include "platform/NetAddress.h"
#include "tests/fuzz/FuzzSupport.h"
#include "upgrade/dhcp/AddressPool.h"
#include "upgrade/dhcp/DhcpProtocol.h"
#include "upgrade/dhcp/DhcpRequest.h"
#include "upgrade/dhcp/DhcpServer.h"
#include "upgrade/dhcp/LeaseTable.h"

namespace {

uint32_t U32At(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Every address the server hands out is on its own row, and every module on its own row.
void CheckLeases(const LeaseTable& leases, const AddressPool& pool) {
    QSet<uint32_t> addresses;
    QSet<QString> macs;
    for (const Lease& lease : leases.All()) {
        const QString mac = platform::FormatMac(lease.mac);
        FUZZ_CHECK(!addresses.contains(lease.address) && !macs.contains(mac));
        addresses.insert(lease.address);
        macs.insert(mac);
        FUZZ_CHECK(pool.Count() > 0 && lease.address >= pool.Entry(0).address &&
                   lease.address <= pool.Entry(pool.Count() - 1).address);
    }
    FUZZ_CHECK(leases.Count() <= pool.Count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    DhcpSettings settings;
    settings.start = 0xC0A84D00u | in.Byte();  // 192.168.77.x
    settings.end = 0xC0A84D00u | in.Byte();
    settings.mask = 0xFFFFFF00u;
    settings.gateway = settings.server = 0xC0A84D01u;
    const uint8_t answering = in.Byte();

    LeaseTable leases;
    int64_t now = 0;
    DhcpServer server(leases);
    FUZZ_CHECK(
        server.Start(settings, QStringLiteral("192.168.77.1"), QStringLiteral("fw.bin")).isEmpty());
    QList<uint32_t> probes;

    const auto check = [&](const DhcpOutcome& outcome, int rowsBefore) {
        FUZZ_CHECK(outcome.replyLength == 0 || (outcome.replyLength >= dhcp::kMinimumReplyLength &&
                                                outcome.replyLength <= dhcp::kBufferSize));
        FUZZ_CHECK(leases.Count() - rowsBefore <= 1);
        if (outcome.probe) {
            FUZZ_CHECK(!probes.contains(*outcome.probe));  // one exchange per address
            probes.append(*outcome.probe);
        }
        if (outcome.replyLength > 0) {
            const uint8_t* reply = server.Buffer();
            FUZZ_CHECK(reply[dhcp::kOffsetOp] == dhcp::kOpReply);
            FUZZ_CHECK(reply[dhcp::kOffsetReplyMessageType] == dhcp::kOptionMessageType);
            const uint8_t type = reply[dhcp::kOffsetReplyMessageType + 2];
            FUZZ_CHECK(type == dhcp::kDhcpOffer || type == dhcp::kDhcpAck);
            FUZZ_CHECK(reply[dhcp::kOffsetReplyEnd] == dhcp::kOptionEnd);
            FUZZ_CHECK(U32At(reply + dhcp::kOffsetSiaddr) == settings.server);
            // The address is the module's row, and one a module can use: never the network,
            // broadcast or server address.
            const uint32_t offered = U32At(reply + dhcp::kOffsetYiaddr);
            FUZZ_CHECK((offered & 0xFF) != 0 && (offered & 0xFF) != 255 &&
                       offered != settings.server);
            const platform::MacAddress mac = RequestMac(std::span<const uint8_t>(reply, 300), 300);
            bool listed = false;
            for (int row = 0; row < leases.Count(); ++row) {
                if (leases.At(row).mac == mac) {
                    FUZZ_CHECK(platform::FormatIPv4(leases.At(row).address) ==
                               platform::FormatIPv4(offered));
                    listed = true;
                }
            }
            FUZZ_CHECK(listed);
        }
        CheckLeases(leases, server.Pool());
    };
    const auto answerProbes = [&] {
        while (!probes.isEmpty()) {
            const uint32_t address = probes.takeFirst();
            const int rowsBefore = leases.Count();
            check(server.OnProbeResult(address, answering & (1u << (address & 7)), now),
                  rowsBefore);
        }
    };

    while (!in.AtEnd()) {
        const int length = in.U16() % 2048;
        const uint8_t clock = in.Byte();
        now += int64_t(clock) * 100;
        size_t taken = 0;
        const uint8_t* bytes = in.Take(size_t(std::min(length, dhcp::kBufferSize)), &taken);

        // The classifier must stay inside whatever it is given, whatever length it is told.
        (void)ClassifyRequest(std::span<const uint8_t>(bytes, taken), length);
        (void)RequestMac(std::span<const uint8_t>(bytes, taken), length);
        (void)RequestServerId(std::span<const uint8_t>(bytes, taken), length);
        (void)RequestedAddress(std::span<const uint8_t>(bytes, taken), length);
        (void)RequestClientAddress(std::span<const uint8_t>(bytes, taken), length);

        server.ClearBuffer();
        std::copy_n(bytes, taken, server.Buffer());
        const int received = length > dhcp::kBufferSize ? -1 : int(taken);
        const int rowsBefore = leases.Count();
        check(server.OnDatagram(received, dhcp::kClientPort, now), rowsBefore);
        if (clock & 1) answerProbes();
    }
    answerProbes();
    FUZZ_CHECK(server.WaitingForProbe() == 0);
    return 0;
}
