#include "upgrade/IpAddressField.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStringList>
#include <algorithm>

#include "platform/UdpSocket.h"

namespace {

// Up to four parts of 0..255 separated by dots; partial input is acceptable while typing.
const char kDottedQuadPattern[] =
    R"(^(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)?\.){0,3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)?$)";

}  // namespace

IpAddressField::IpAddressField(QWidget* parent) : QLineEdit(parent) {
    setValidator(new QRegularExpressionValidator(QRegularExpression(kDottedQuadPattern), this));
    setMaxLength(15);
}

void IpAddressField::SetAddress(uint32_t hostOrder) { setText(platform::FormatIPv4(hostOrder)); }

uint32_t IpAddressField::Address() const { return AddressFromText(text()); }

uint32_t IpAddressField::AddressFromText(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t part = i < parts.size() ? std::min(parts[i].toUInt(), 255u) : 0;
        value = (value << 8) | part;
    }
    return value;
}
