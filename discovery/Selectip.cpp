#include "discovery/Selectip.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "platform/DialogUnits.h"
#include "platform/IniFile.h"
#include "platform/InterfaceAddresses.h"
#include "platform/SettingsFolder.h"
#include "res/DialogTemplates.h"

using namespace res::select_ip;

namespace {
const QString kHostSection = QStringLiteral("Host");
const QString kHostKey = QStringLiteral("Ip");
}  // namespace

Selectip::Selectip(QString& hostAddress, QWidget* parent)
    : QDialog(parent), m_hostAddress(hostAddress) {
    setFont(platform::DialogFont(kDialog.fontPointSize));
    const platform::DialogBase base = platform::DialogBaseOf(font());
    setWindowTitle(QString::fromLatin1(kDialog.caption));
    setFixedSize(platform::DialogUnitsToPixelsX(kDialog.width, base),
                 platform::DialogUnitsToPixelsY(kDialog.height, base));

    auto* label = new QLabel(QStringLiteral("HostIp:"), this);
    label->setGeometry(platform::DialogUnitsToPixels(kLabel, base));

    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("hostAddressList"));
    m_combo->setEditable(false);
    m_combo->setAccessibleName(QStringLiteral("HostIp:"));
    label->setBuddy(m_combo);
    // The template's height includes the open drop-down; the closed box is one edit high.
    QRect comboRect = platform::DialogUnitsToPixels(kAddressCombo, base);
    comboRect.setHeight(
        std::max(m_combo->sizeHint().height(), platform::DialogUnitsToPixelsY(12, base)));
    m_combo->setGeometry(comboRect);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(platform::DialogUnitsToPixels(kOkButton, base));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });

    OnInitDialog();
}

void Selectip::OnInitDialog() {
    // Every address of the interfaces that are up, in the kernel's order, loopback last; the
    // address chosen last time comes first while this PC still has it.
    QStringList addresses;
    for (const platform::InterfaceAddress& address : platform::LocalIPv4Addresses())
        addresses << address.address;
    const QString last = platform::ReadIniString(platform::SettingsFile(), kHostSection, kHostKey);
    if (addresses.removeOne(last.trimmed())) addresses.prepend(last.trimmed());
    m_combo->addItems(addresses);
    if (m_combo->count() > 0) m_combo->setCurrentIndex(0);
}

void Selectip::OnOK() {
    m_hostAddress = m_combo->currentIndex() >= 0 ? m_combo->currentText() : QString();
    // Only a convenience for the next start: a settings file that cannot be written changes
    // nothing now.
    if (!m_hostAddress.isEmpty())
        platform::WriteIniString(platform::SettingsFile(), kHostSection, kHostKey, m_hostAddress);
    accept();
}
