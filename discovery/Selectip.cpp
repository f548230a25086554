/*
 * Builds the host-address dialog from its template, sizing each widget in dialog units derived
 * from the dialog's own font, and then fills the list once in OnInitDialog. Each list item shows
 * an up IPv4 address with its device, while its item data keeps the bare address. The choice saved
 * under the Host section of the settings file is moved to the top. OK copies the current item's
 * address into the caller's string, which the dialog holds by reference, and saves it for the next
 * start.
 */
#include "discovery/Selectip.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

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
    // The font is set before DialogBaseOf(font()) reads it, because every pixel size below is
    // derived from that font's letter widths and height.
    setFont(platform::DialogFont(kDialog.fontPointSize));
    const platform::DialogBase base = platform::DialogBaseOf(font());
    setWindowTitle(QString::fromLatin1(kDialog.caption));
    setFixedSize(platform::DialogUnitsToPixelsX(kDialog.width, base),
                 platform::DialogUnitsToPixelsY(kDialog.height, base));

    m_label = new QLabel(QStringLiteral("HostIp:"), this);
    m_label->setGeometry(platform::DialogUnitsToPixels(kLabel, base));

    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("hostAddressList"));
    m_combo->setEditable(false);
    m_combo->setAccessibleName(QStringLiteral("HostIp:"));
    m_label->setBuddy(m_combo);
    // The template's height includes the open drop-down; the closed box is one edit high.
    QRect comboRect = platform::DialogUnitsToPixels(kAddressCombo, base);
    comboRect.setHeight(
        std::max(m_combo->sizeHint().height(), platform::DialogUnitsToPixelsY(12, base)));
    m_combo->setGeometry(comboRect);

    m_noAddress = new QLabel(
        QStringLiteral("No network interface has an IPv4 address, so no module can be "
                       "reached. Connect this PC to the modules' network and start Tessaly "
                       "again."),
        this);
    m_noAddress->setObjectName(QStringLiteral("noAddressNote"));
    m_noAddress->setWordWrap(true);
    m_noAddress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_noAddress->setGeometry(platform::DialogUnitsToPixels(QRect(7, 4, 195, 32), base));
    m_noAddress->hide();

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(platform::DialogUnitsToPixels(kOkButton, base));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });

    // This runs last because it hides or fills the widgets created above and reads the dialog's
    // fixed width.
    OnInitDialog();
}

void Selectip::OnInitDialog() {
    // Every address of the interfaces that are up, in the kernel's order, loopback last; the
    // address chosen last time comes first while this PC still has it.
    std::vector<platform::InterfaceAddress> addresses = platform::LocalIPv4Addresses();
    // std::all_of is true for an empty list, so a failed enumeration or a PC with no up IPv4
    // address at all also gets the note instead of an empty list.
    const bool onlyLoopback =
        std::all_of(addresses.begin(), addresses.end(), [](const auto& a) { return a.loopback; });
    if (onlyLoopback) {
        m_label->hide();
        m_combo->hide();
        m_noAddress->show();
        return;
    }
    const QString last =
        platform::ReadIniString(platform::SettingsFile(), kHostSection, kHostKey).trimmed();
    const auto chosenLast = std::find_if(addresses.begin(), addresses.end(),
                                         [&](const auto& a) { return a.address == last; });
    // std::rotate moves the saved entry to the front and keeps the rest in their order: with a, b,
    // c in the list and c saved, the list becomes c, a, b.
    if (chosenLast != addresses.end()) std::rotate(addresses.begin(), chosenLast, chosenLast + 1);
    for (const platform::InterfaceAddress& a : addresses)
        m_combo->addItem(QStringLiteral("%1 (%2)").arg(a.address, a.interfaceName), a.address);
    if (m_combo->count() > 0) m_combo->setCurrentIndex(0);
    // A long interface name may take the room up to the dialog's right margin.
    QRect rect = m_combo->geometry();
    // The box grows to its size hint, but never narrower than the template's width and never past
    // 12 pixels short of the dialog's right edge.
    rect.setWidth(
        std::clamp(m_combo->sizeHint().width(), rect.width(), width() - rect.left() - 12));
    m_combo->setGeometry(rect);
}

void Selectip::OnOK() {
    // The item data holds the bare address, not the "address (device)" text. With no items the
    // index is -1, so the address becomes empty and nothing is saved.
    m_hostAddress = m_combo->currentIndex() >= 0 ? m_combo->currentData().toString() : QString();
    // Only a convenience for the next start: a settings file that cannot be written changes
    // nothing now.
    if (!m_hostAddress.isEmpty())
        platform::WriteIniString(platform::SettingsFile(), kHostSection, kHostKey, m_hostAddress);
    accept();
}
