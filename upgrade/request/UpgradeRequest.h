#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "platform/NetAddress.h"

// Building and reading the 164-byte upgrade command (see UpgradeRequestProtocol.h).
namespace upgrade_request {

// What the request carries, as bytes on the wire.
struct UpgradeRequest {
    QByteArray deviceName;  // at most 16 bytes, no terminator
    platform::MacAddress mac{};
    uint32_t hostAddress = 0;  // host order, first octet most significant
    QByteArray imageFile;      // at most 128 bytes, no terminator
};

// A result: the bytes, or why there are none.
struct BuiltRequest {
    QByteArray bytes;  // exactly kRequestSize bytes when error is empty
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Module names come from the device table, where each byte of the module's reply became one
// character; they go back byte for byte, cut at 16 bytes like the module's own field. A
// character above U+00FF cannot have come from a module and is refused. The image name is
// encoded as the file system names files (the locale's encoding) and refused when it does not
// fit the 128-byte field: a cut name would name a file that does not exist.
BuiltRequest BuildUpgradeRequest(const QString& deviceName, const platform::MacAddress& mac,
                                 const QString& hostAddress, const QString& imageFile);

// The bytes of a request from its fields, cutting what does not fit (no refusal).
QByteArray EncodeUpgradeRequest(const UpgradeRequest& request);

// Reads a datagram as an upgrade command: exactly 164 bytes, the signature, type 5 in the low
// four bits. Name and file name end at their first zero byte. Anything else gives nullopt and,
// when asked, the reason.
std::optional<UpgradeRequest> ParseUpgradeRequest(const QByteArray& datagram,
                                                  QString* whyNot = nullptr);

}  // namespace upgrade_request
