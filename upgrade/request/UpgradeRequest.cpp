#include "upgrade/request/UpgradeRequest.h"

#include <QFile>
#include <algorithm>
#include <cstring>

#include "platform/NetAddress.h"
#include "upgrade/request/UpgradeRequestProtocol.h"

namespace upgrade_request {

namespace {

using discovery::kMacLength;
using discovery::kNameLength;
using discovery::kSignature;
namespace offset = discovery::offset;

std::optional<QByteArray> NarrowByteForByte(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() > 0xFF) return std::nullopt;
        bytes.append(static_cast<char>(c.unicode()));
    }
    return bytes;
}

QByteArray UpToFirstZero(const char* field, int size) {
    const void* zero = std::memchr(field, 0, static_cast<size_t>(size));
    const int length = zero ? static_cast<int>(static_cast<const char*>(zero) - field) : size;
    return QByteArray(field, length);
}

}  // namespace

QByteArray EncodeUpgradeRequest(const UpgradeRequest& request) {
    QByteArray out(kRequestSize, '\0');
    char* p = out.data();
    std::copy(kSignature.begin(), kSignature.end(), p + offset::kSignature);
    p[offset::kType] = static_cast<char>(discovery::UPGRADE_COMMAND);
    std::memcpy(p + offset::kName, request.deviceName.constData(),
                static_cast<size_t>(std::min<qsizetype>(request.deviceName.size(), kNameLength)));
    std::memcpy(p + offset::kMac, request.mac.data(), kMacLength);
    platform::IPv4ToBytes(request.hostAddress, reinterpret_cast<uint8_t*>(p + kHostAddressOffset));
    std::memcpy(p + kImageFileOffset, request.imageFile.constData(),
                static_cast<size_t>(std::min<qsizetype>(request.imageFile.size(), kImageFileSize)));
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
    request.deviceName = name->left(kNameLength);
    request.mac = mac;
    if (!platform::ParseIPv4(hostAddress, &request.hostAddress))
        return {{},
                QStringLiteral("The host address \"%1\" is not an IPv4 address; no upgrade "
                               "request was sent.")
                    .arg(hostAddress)};
    request.imageFile = QFile::encodeName(imageFile);
    if (QFile::decodeName(request.imageFile) != imageFile)
        return {{},
                QStringLiteral("The image file name \"%1\" cannot be encoded for the "
                               "module; rename the file.")
                    .arg(imageFile)};
    if (request.imageFile.size() > kImageFileSize)
        return {{},
                QStringLiteral("The image file name \"%1\" is %2 bytes long, but the upgrade "
                               "request holds at most %3; rename the file to a shorter name.")
                    .arg(imageFile)
                    .arg(request.imageFile.size())
                    .arg(kImageFileSize)};
    return {EncodeUpgradeRequest(request), {}};
}

std::optional<UpgradeRequest> ParseUpgradeRequest(const QByteArray& datagram, QString* whyNot) {
    auto refuse = [whyNot](const QString& reason) -> std::optional<UpgradeRequest> {
        if (whyNot) *whyNot = reason;
        return std::nullopt;
    };
    if (datagram.size() != kRequestSize)
        return refuse(QStringLiteral("length %1, not %2").arg(datagram.size()).arg(kRequestSize));
    const char* p = datagram.constData();
    if (!std::equal(kSignature.begin(), kSignature.end(),
                    reinterpret_cast<const uint8_t*>(p) + offset::kSignature))
        return refuse(QStringLiteral("no DEDIZURI signature"));
    const uint8_t type = static_cast<uint8_t>(p[offset::kType]) & discovery::kTypeMask;
    if (type != discovery::UPGRADE_COMMAND)
        return refuse(QStringLiteral("type %1, not %2").arg(type).arg(discovery::UPGRADE_COMMAND));

    UpgradeRequest request;
    request.deviceName = UpToFirstZero(p + offset::kName, kNameLength);
    std::memcpy(request.mac.data(), p + offset::kMac, kMacLength);
    request.hostAddress =
        platform::IPv4FromBytes(reinterpret_cast<const uint8_t*>(p + kHostAddressOffset));
    request.imageFile = UpToFirstZero(p + kImageFileOffset, kImageFileSize);
    return request;
}

}  // namespace upgrade_request
