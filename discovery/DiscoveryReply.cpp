/*
 * Turns a stored reply slot into the texts of one table row, reading fixed offsets from the module
 * packet header. IsSearchReply checks that a slot holds a search reply before DecodeSearchReply is
 * called on it. DecodeSearchReply reads the name, MAC, flags, address, mode-dependent port and
 * connection state.
 */
#include "discovery/DiscoveryReply.h"

#include <algorithm>

#include "discovery/ModulePacket.h"
#include "platform/NetAddress.h"
#include "platform/WireReader.h"

namespace discovery {

const QString& DeviceRowTexts::Column(DeviceColumn column) const {
    // A static empty string lets the check box column and any unknown value be returned by
    // reference.
    static const QString empty;
    switch (column) {
        case kColumnNumber:
            return number;
        case kColumnName:
            return name;
        case kColumnMac:
            return mac;
        case kColumnDhcp:
            return dhcp;
        case kColumnIp:
            return ip;
        case kColumnPort:
            return port;
        case kColumnMode:
            return mode;
        case kColumnStatus:
            return status;
        default:
            return empty;
    }
}

bool IsSearchReply(const uint8_t* slot, int length) {
    // A length of -1 marks a slot with no stored datagram. Only the low four type bits count, so a
    // type byte of 0x21 is a reply.
    return length >= 0 && (slot[offset::kType] & kTypeMask) == SEARCH_REPLY;
}

namespace {

// Each byte becomes one character (0x00-0xFF map to U+0000-U+00FF); EMPTY_FILL bytes are
// left out and a 0 byte ends the name.
QString ModuleName(const uint8_t* slot) {
    QString name;
    for (int i = 0; i < kNameLength; ++i) {
        const uint8_t byte = slot[offset::kName + i];
        if (byte == 0) break;
        // Fill bytes beyond the datagram's end are skipped, so a slot whose datagram stops before
        // offset 10 gives an empty name.
        if (byte != EMPTY_FILL) name += QChar(static_cast<char16_t>(byte));
    }
    return name;
}

}  // namespace

DeviceRowTexts DecodeSearchReply(const uint8_t* slot, int sequence) {
    DeviceRowTexts row;
    row.number = QString::number(sequence);

    row.name = ModuleName(slot);
    // An empty name becomes VEV plus the row number, e.g. VEV3 for the third row.
    if (row.name.isEmpty()) row.name = QStringLiteral("VEV") + row.number;

    platform::WireReader reply(slot, SLOT_SIZE);
    platform::MacAddress mac{};
    reply.Seek(offset::kMac);
    reply.ReadInto(mac);
    row.mac = platform::FormatMac(mac);

    reply.Seek(offset::kFlags);
    const uint8_t flags = reply.U8();
    const bool clientMode = (flags & kFlagClientMode) != 0;
    row.dhcpEnabled = (flags & kFlagDhcp) != 0;
    row.dhcp = row.dhcpEnabled ? QStringLiteral("Enable") : QStringLiteral("Disable");
    row.mode = clientMode ? QStringLiteral("Client") : QStringLiteral("Server");

    reply.Seek(offset::kAddress);
    row.ip = platform::FormatIPv4(reply.U32());

    // The flags decide the port offset: 52 in client mode, 42 in server mode.
    reply.Seek(clientMode ? offset::kClientPort : offset::kServerPort);
    row.portValue = reply.U16();
    row.port = QString::number(row.portValue);

    reply.Seek(offset::kConnectionState);
    // Any state byte other than 0 or 1 shows Unknown, including the 0xCC fill of a datagram
    // shorter than 70 bytes.
    switch (reply.U8()) {
        case kStateIdle:
            row.status = QStringLiteral("Idle");
            break;
        case kStateConnected:
            row.status = QStringLiteral("Connected");
            break;
        default:
            row.status = QStringLiteral("Unknown");
            break;
    }
    return row;
}

}  // namespace discovery
