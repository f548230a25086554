#include "upgrade/dhcp/DhcpReply.h"

#include <algorithm>

#include "upgrade/dhcp/DhcpProtocol.h"

namespace {

class ReplyWriter {
public:
    explicit ReplyWriter(std::span<uint8_t> buffer) : m_buffer(buffer) {}

    void Byte(int offset, uint8_t value) { m_buffer[static_cast<size_t>(offset)] = value; }
    void U32(int offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) Byte(offset + i, static_cast<uint8_t>(value >> (24 - 8 * i)));
    }
    void Option32(int offset, uint8_t code, uint32_t value) {
        Byte(offset, code);
        Byte(offset + 1, 4);
        U32(offset + 2, value);
    }
    void Zero(int from, int to) {
        std::fill(m_buffer.begin() + from, m_buffer.begin() + to, uint8_t{0});
    }

private:
    std::span<uint8_t> m_buffer;
};

}  // namespace

int BuildReply(std::span<uint8_t> buffer, int requestLength, bool writeTypeOption, bool ack,
               uint32_t yourAddress, const DhcpReplyFields& fields) {
    using namespace dhcp;
    const int length = std::max(requestLength, kMinimumReplyLength);
    if (requestLength < 0 || static_cast<size_t>(length) > buffer.size()) return 0;
    if (fields.bootFile.size() >= kFileFieldSize) return 0;
    ReplyWriter w(buffer);

    // A short request leaves stale bytes past its end in a reused buffer: clear them first.
    if (requestLength < length) w.Zero(requestLength, length);

    w.Byte(kOffsetOp, kOpReply);
    if (writeTypeOption) {
        w.Byte(kOffsetReplyMessageType, kOptionMessageType);
        w.Byte(kOffsetReplyMessageType + 1, 1);
    }
    w.Byte(kOffsetReplyMessageType + 2, ack ? kDhcpAck : kDhcpOffer);
    w.U32(kOffsetYiaddr, yourAddress);
    w.U32(kOffsetSiaddr, fields.serverAddress);

    // The name and its terminating zero; the rest of the field is cleared as well, so that a
    // client's longer generic name in its request cannot show through after ours.
    std::copy(fields.bootFile.begin(), fields.bootFile.end(), buffer.begin() + kOffsetFile);
    w.Zero(kOffsetFile + static_cast<int>(fields.bootFile.size()), kOffsetFile + kFileFieldSize);

    w.Option32(kOffsetReplyServerId, kOptionServerId, fields.hostAddress);
    w.Option32(kOffsetReplySubnetMask, kOptionSubnetMask, fields.subnetMask);
    w.Option32(kOffsetReplyRouter, kOptionRouter, fields.gateway);
    w.Option32(kOffsetReplyDns, kOptionDns, fields.dns);
    w.Option32(kOffsetReplyLeaseTime, kOptionLeaseTime, kLeaseTimeSeconds);
    w.Option32(kOffsetReplyRenewalTime, kOptionRenewalTime, kRenewalTimeSeconds);
    w.Option32(kOffsetReplyRebindingTime, kOptionRebindingTime, kRebindingTimeSeconds);
    w.Byte(kOffsetReplyEnd, kOptionEnd);
    w.Zero(kReplyOptionsEnd, length);
    return length;
}

QByteArray EncodeBootFileName(const QString& name) { return name.toLocal8Bit(); }

QString ValidateBootFileName(const QString& name) {
    const qsizetype bytes = EncodeBootFileName(name).size();
    if (bytes < dhcp::kFileFieldSize) return {};
    return QStringLiteral(
               "The image file name \"%1\" is %2 bytes long; the DHCP server can hand out names of "
               "at most %3 bytes. Please rename the file or choose a shorter name.")
        .arg(name)
        .arg(bytes)
        .arg(dhcp::kFileFieldSize - 1);
}
