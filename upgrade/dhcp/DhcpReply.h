#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <span>

// What every reply carries besides the assigned address.
struct DhcpReplyFields {
    uint32_t serverAddress = 0;  // siaddr: the TFTP server the module fetches its image from
    uint32_t hostAddress = 0;    // option 54: the address this server listens on
    uint32_t subnetMask = 0;
    uint32_t gateway = 0;
    uint32_t dns = 0;
    QByteArray bootFile;  // the image's file name as it goes on the wire
};

// Turns the request held in `buffer` into its reply, in place: op 2, the message type (2, or 5
// when `ack`), yiaddr, siaddr, the file field and the option block at its fixed offsets.
// For a BOOTP request (`writeTypeOption`) the 53/1 of the type option are written too. The rest
// of the header is kept. The bytes after the end option are zeroed up to the reply's length,
// which is the request's, but at least 300 bytes so that the option block always fits.
// Returns the reply's length, or 0 when the buffer cannot hold it.
int BuildReply(std::span<uint8_t> buffer, int requestLength, bool writeTypeOption, bool ack,
               uint32_t yourAddress, const DhcpReplyFields& fields);

// The image name must fit the 128-byte file field with its terminating zero, in the local
// 8-bit encoding. Returns an error text for the user, or an empty text when it fits.
QString ValidateBootFileName(const QString& name);
QByteArray EncodeBootFileName(const QString& name);
