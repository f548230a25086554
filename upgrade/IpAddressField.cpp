#include "upgrade/IpAddressField.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "platform/NetAddress.h"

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

uint32_t IpAddressField::Address() const { return platform::ParseAddressFieldText(text()); }
