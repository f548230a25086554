#pragma once

#include <QString>
#include <cstdint>

namespace discovery {

// Columns of the device table.
enum DeviceColumn {
    kColumnCheck = 0,
    kColumnNumber = 1,
    kColumnName = 2,
    kColumnMac = 3,
    kColumnDhcp = 4,
    kColumnIp = 5,
    kColumnPort = 6,
    kColumnMode = 7,
    kColumnStatus = 8,
    kDeviceColumnCount = 9,
};

// The texts of one table row, decoded from a stored search reply.
struct DeviceRowTexts {
    QString number;
    QString name;
    QString mac;
    QString dhcp;
    QString ip;
    QString port;
    QString mode;
    QString status;
    int portValue = 0;
    bool dhcpEnabled = false;

    // The text of a column; empty for the check box column.
    const QString& Column(DeviceColumn column) const;
};

// The table is filled in this order: the mode is known before the port is chosen.
inline constexpr DeviceColumn kFillOrder[] = {kColumnNumber, kColumnName,  kColumnMac,
                                              kColumnDhcp,   kColumnMode,  kColumnIp,
                                              kColumnPort,   kColumnStatus};

// True when the slot holds a search reply: a datagram was stored and the low four bits of its
// type byte are 1.
bool IsSearchReply(const uint8_t* slot, int length);

// Decodes a reply slot (SLOT_SIZE bytes; bytes past the datagram read EMPTY_FILL) into the
// row texts. `sequence` is the 1-based number of the row in this search.
DeviceRowTexts DecodeSearchReply(const uint8_t* slot, int sequence);

// The lowest port that shows no warning.
inline constexpr int kLowestQuietPort = 1024;

}  // namespace discovery
