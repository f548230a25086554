/*
 * Turns a module name, MAC, host address and image file name into the fixed-size upgrade command,
 * and reads such a datagram back. BuildUpgradeRequest checks and narrows the text inputs and
 * returns a message instead of bytes at the first refusal. When all checks pass, it hands the
 * filled UpgradeRequest to EncodeUpgradeRequest, which writes each field at its fixed offset into
 * a zeroed buffer. ParseUpgradeRequest checks length, signature and type, then reads the same
 * offsets, so both directions share one set of layout constants.
 */
#include "upgrade/request/UpgradeRequest.h"

#include <QFile>
#include <algorithm>
#include <span>
#include <string_view>

#include "platform/NetAddress.h"
#include "platform/WireReader.h"
#include "platform/WireWriter.h"
#include "upgrade/request/UpgradeRequestProtocol.h"

namespace upgrade_request {

namespace {

using discovery::kNameLength;
using discovery::kSignature;
namespace offset = discovery::offset;

// Each character must fit one byte: U+00E9 becomes byte 0xE9, while anything at U+0100 or above
// gives nullopt. An empty string gives an empty array.
std::optional<QByteArray> NarrowByteForByte(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() > 0xFF) return std::nullopt;
        bytes.append(static_cast<char>(c.unicode()));
    }
    return bytes;
}

// Gives the bytes before the first zero, or the whole field when it has none. A field that starts
// with zero gives an empty array.
QByteArray UpToFirstZero(std::span<const uint8_t> field) {
    const auto zero = std::find(field.begin(), field.end(), uint8_t{0});
    return QByteArray(reinterpret_cast<const char*>(field.data()),
                      static_cast<qsizetype>(zero - field.begin()));
}

// Views the array's bytes without copying; the length comes from size(), so embedded zeros are
// kept.
std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

}  // namespace

QByteArray EncodeUpgradeRequest(const UpgradeRequest& request) {
    // The buffer starts zero-filled, so every byte the writer does not touch stays zero, and
    // ParseUpgradeRequest reads such zeros as the end of a name.
    QByteArray out(kRequestSize, '\0');
    platform::WireWriter writer(reinterpret_cast<uint8_t*>(out.data()),
                                static_cast<size_t>(out.size()));
    // Each field is placed by an explicit Seek rather than by where the previous write ended, so a
    // short name cannot shift the fields after it.
    writer.Seek(offset::kSignature);
    writer.Bytes(kSignature);
    writer.Seek(offset::kType);
    writer.U8(discovery::UPGRADE_COMMAND);
    writer.Seek(offset::kName);
    writer.Field(View(request.deviceName), kNameLength);
    writer.Seek(offset::kMac);
    writer.Bytes(request.mac);
    writer.Seek(kHostAddressOffset);
    writer.U32(request.hostAddress);
    writer.Seek(kImageFileOffset);
    writer.Field(View(request.imageFile), kImageFileSize);
    return out;
}

BuiltRequest BuildUpgradeRequest(const QString& deviceName, const platform::MacAddress& mac,
                                 const QString& hostAddress, const QString& imageFile) {
    UpgradeRequest request;
    const std::optional<QByteArray> name = NarrowByteForByte(deviceName);
    if (!name)
        return {{},
                QStringLiteral("The module name \"%1\" holds characters that cannot be sent "
                               "to the module; no upgrade request was sent.")
                    .arg(deviceName)};
    // Longer names are cut, not refused: with kNameLength 16, a 20-byte name keeps bytes 0 to 15.
    request.deviceName = name->left(kNameLength);
    request.mac = mac;
    if (!platform::ParseIPv4(hostAddress, &request.hostAddress))
        return {{},
                QStringLiteral("The host address \"%1\" is not an IPv4 address; no upgrade "
                               "request was sent.")
                    .arg(hostAddress)};
    // The name is round-tripped through the file system encoding. A character the locale cannot
    // encode comes back different, and the bytes would then not name this file.
    request.imageFile = QFile::encodeName(imageFile);
    if (QFile::decodeName(request.imageFile) != imageFile)
        return {{},
                QStringLiteral("The image file name \"%1\" cannot be encoded for the "
                               "module; rename the file.")
                    .arg(imageFile)};
    // This is checked after encoding because a multi-byte encoding lengthens names: 100 characters
    // of two bytes each give 200 bytes, over the 128-byte field.
    if (request.imageFile.size() > kImageFileSize)
        return {{},
                QStringLiteral("The image file name \"%1\" is %2 bytes long, but the upgrade "
                               "request holds at most %3; rename the file to a shorter name.")
                    .arg(imageFile)
                    .arg(request.imageFile.size())
                    .arg(kImageFileSize)};
    // This is reached only when every check passed, so error is empty and ok() is true.
    return {EncodeUpgradeRequest(request), {}};
}

std::optional<UpgradeRequest> ParseUpgradeRequest(const QByteArray& datagram, QString* whyNot) {
    // The reason is stored only when the caller passed a place for it.
    auto refuse = [whyNot](const QString& reason) -> std::optional<UpgradeRequest> {
        if (whyNot) *whyNot = reason;
        return std::nullopt;
    };
    // Length is checked first, so every later fixed-offset read lies inside the datagram.
    if (datagram.size() != kRequestSize)
        return refuse(QStringLiteral("length %1, not %2").arg(datagram.size()).arg(kRequestSize));
    platform::WireReader reader(reinterpret_cast<const uint8_t*>(datagram.constData()),
                                static_cast<size_t>(datagram.size()));
    reader.Seek(offset::kSignature);
    const std::span<const uint8_t> signature = reader.Bytes(kSignature.size());
    if (!std::equal(kSignature.begin(), kSignature.end(), signature.begin(), signature.end()))
        return refuse(QStringLiteral("no DEDIZURI signature"));
    reader.Seek(offset::kType);
    // Only the bits kept by kTypeMask count, so a type byte with other bits set is still accepted.
    const uint8_t type = reader.U8() & discovery::kTypeMask;
    if (type != discovery::UPGRADE_COMMAND)
        return refuse(QStringLiteral("type %1, not %2").arg(type).arg(discovery::UPGRADE_COMMAND));

    UpgradeRequest request;
    reader.Seek(offset::kName);
    // Unlike the encoder, nothing is cut here; the name simply ends at its first zero.
    request.deviceName = UpToFirstZero(reader.Bytes(kNameLength));
    reader.Seek(offset::kMac);
    reader.ReadInto(request.mac);
    reader.Seek(kHostAddressOffset);
    request.hostAddress = reader.U32();
    reader.Seek(kImageFileOffset);
    request.imageFile = UpToFirstZero(reader.Bytes(kImageFileSize));
    // The host address and image name are returned as read, with no further checks; a zero address
    // or an empty name passes.
    return request;
}

}  // namespace upgrade_request
