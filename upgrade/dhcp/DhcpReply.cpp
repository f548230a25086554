/*
 * Builds DHCP and BOOTP replies in place over the request's bytes and checks that the boot file
 * name fits the file field. BuildReply keeps the header fields it does not touch and overwrites
 * op, yiaddr, siaddr and file. It writes a fixed option block from offset 240 to the end option at
 * 285, then zeros. The reply is as long as the request, or 300 bytes when the request is shorter.
 * ValidateBootFileName measures the name in the same local 8-bit encoding that EncodeBootFileName
 * puts on the wire.
 */
#include "upgrade/dhcp/DhcpReply.h"

#include <algorithm>

#include "platform/WireWriter.h"
#include "upgrade/dhcp/DhcpProtocol.h"

int BuildReply(std::span<uint8_t> buffer, int requestLength, bool writeTypeOption, bool ack,
               uint32_t yourAddress, const DhcpReplyFields& fields) {
    using namespace dhcp;
    // A 244-byte request gives a 300-byte reply; a 548-byte request keeps its 548 bytes.
    const int length = std::max(requestLength, kMinimumReplyLength);
    if (requestLength < 0 || static_cast<size_t>(length) > buffer.size()) return 0;
    // The terminating zero needs a byte, so a 127-byte name fits and a 128-byte name returns 0.
    if (fields.bootFile.size() >= kFileFieldSize) return 0;
    platform::WireWriter reply(buffer.first(static_cast<size_t>(length)));
    // Each field goes to its absolute offset, so the order of the writes below does not matter.
    auto at = [&reply](int offset) -> platform::WireWriter& {
        reply.Seek(static_cast<size_t>(offset));
        return reply;
    };
    // Code, length 4 and the value take 6 bytes, which is why the reply's option offsets step by 6
    // from 243.
    auto option32 = [&at](int offset, uint8_t code, uint32_t value) {
        at(offset).U8(code);
        at(offset + 1).U8(4);
        at(offset + 2).U32(value);
    };

    // A short request leaves stale bytes past its end in a reused buffer: clear them first.
    if (requestLength < length)
        at(requestLength).Zeros(static_cast<size_t>(length - requestLength));

    at(kOffsetOp).U8(kOpReply);
    if (writeTypeOption) {
        at(kOffsetReplyMessageType).U8(kOptionMessageType);
        at(kOffsetReplyMessageType + 1).U8(1);
    }
    // Without writeTypeOption only the value byte at 242 is written; bytes 240 and 241 keep what
    // the buffer held.
    at(kOffsetReplyMessageType + 2).U8(ack ? kDhcpAck : kDhcpOffer);
    at(kOffsetYiaddr).U32(yourAddress);
    at(kOffsetSiaddr).U32(fields.serverAddress);

    // The name and its terminating zero; the rest of the field is cleared as well, so that a
    // client's longer generic name in its request cannot show through after ours.
    at(kOffsetFile)
        .Field(std::string_view(fields.bootFile.constData(),
                                static_cast<size_t>(fields.bootFile.size())),
               kFileFieldSize);

    option32(kOffsetReplyServerId, kOptionServerId, fields.hostAddress);
    option32(kOffsetReplySubnetMask, kOptionSubnetMask, fields.subnetMask);
    option32(kOffsetReplyRouter, kOptionRouter, fields.gateway);
    option32(kOffsetReplyDns, kOptionDns, fields.dns);
    option32(kOffsetReplyLeaseTime, kOptionLeaseTime, kLeaseTimeSeconds);
    option32(kOffsetReplyRenewalTime, kOptionRenewalTime, kRenewalTimeSeconds);
    option32(kOffsetReplyRebindingTime, kOptionRebindingTime, kRebindingTimeSeconds);
    at(kOffsetReplyEnd).U8(kOptionEnd);
    // With a 300-byte reply this clears the 14 bytes from 286 to 299.
    at(kReplyOptionsEnd).Zeros(static_cast<size_t>(length - kReplyOptionsEnd));
    return reply.ok() ? length : 0;
}

QByteArray EncodeBootFileName(const QString& name) { return name.toLocal8Bit(); }

QString ValidateBootFileName(const QString& name) {
    // Counts encoded bytes rather than characters, so a character outside ASCII may count as more
    // than one byte.
    const qsizetype bytes = EncodeBootFileName(name).size();
    if (bytes < dhcp::kFileFieldSize) return {};
    return QStringLiteral(
               "The image file name \"%1\" is %2 bytes long; the DHCP server can hand out names of "
               "at most %3 bytes. Please rename the file or choose a shorter name.")
        .arg(name)
        .arg(bytes)
        .arg(dhcp::kFileFieldSize - 1);
}
