#pragma once

#include <QLineEdit>
#include <cstdint>

// An entry field for a dotted IPv4 address whose value is a 32-bit number in host order
// (first octet most significant). Each of the four parts takes 0 to 255; a part left blank
// reads as 0, as a blank part of an address control does.
class IpAddressField : public QLineEdit {
    Q_OBJECT
public:
    explicit IpAddressField(QWidget* parent = nullptr);

    void SetAddress(uint32_t hostOrder);
    uint32_t Address() const;
};
