/*
 * Runs the firmware upgrade window, built from a control template, and drives BootServers from its
 * buttons. The first show reads the image folder and file from the settings file, fills the IP
 * panel with defaults worked out from the host address and loads the saved leases. The Upgrade
 * button toggles the TFTP server, and also the DHCP server when there is no device; in device
 * mode, a successful TFTP start is followed by the upgrade request. The signals from BootServers
 * write to the log, move the progress bar and switch between the transfer display (buttons off,
 * red notice) and the idle display. Exit, Close and Esc all save the leases and may ask before the
 * window ends; done() stops the servers.
 */
#include "upgrade/Upgrade.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

#include "platform/DialogUnits.h"
#include "platform/IniFile.h"
#include "platform/InterfaceAddresses.h"
#include "platform/MessageBox.h"
#include "platform/NetAddress.h"
#include "platform/PrivilegedSockets.h"
#include "platform/ScreenFit.h"
#include "platform/SettingsFolder.h"
#include "platform/StateFolder.h"
#include "upgrade/IpAddressField.h"
#include "upgrade/LogPaneMenu.h"
#include "upgrade/ReportLeaseRows.h"
#include "upgrade/UpgradeSettings.h"
#include "upgrade/UpgradeTemplate.h"
#include "upgrade/dhcp/DhcpServer.h"
#include "upgrade/dhcp/LeaseFile.h"
#include "upgrade/dhcp/LeaseTable.h"
#include "upgrade/history/TransferRecorder.h"
#include "upgrade/request/UpgradeRequest.h"
#include "upgrade/tftp/TftpServedFile.h"
#include "widgets/ReportCtrl.h"

using namespace upgrade_template;
using platform::MessageAnswer;
using platform::ShowMessage;

namespace {

constexpr char kTitle[] = "Upgrade Firmware";
constexpr char kUpgradeFirmware[] = "Upgrade Firmware";
constexpr char kStop[] = "Stop";
constexpr char kShowPanel[] = "IP Setting>>";
constexpr char kHidePanel[] = "IP Setting<<";
// Shown both as the path field's text when no image is known and as the message when Upgrade is
// pressed without one.
constexpr char kSelectFilePrompt[] = "Please select a upgrade file!";
constexpr char kFileNotFound[] = "File is not found!";
constexpr char kTftpSocketFailed[] = "Failed to create TFTP socket!";
constexpr char kAskStop[] = "Are you sure to stop Upgrade?";
constexpr char kUpgradingStatus[] = "Upgrade...";
constexpr char kUpgradingWarning[] =
    "Do not perform any keyboard or mouse commands while the firmware is upgrading!";
constexpr char kFinishedNotice[] =
    "Update Finished.Press reset button on back of Brevon Module to complete!";
constexpr char kNoDeviceInfo[] =
    "You did not select a device, the update mode is DHCP && TFTP update mode.";
constexpr char kLeaseColumns[] = "IP Address, 140; MAC Address, 160";
// Each of these names both the ini section and its key, as in ReadIniString(ini, kIniPath,
// kIniPath).
constexpr char kIniPath[] = "Path";
constexpr char kIniFile[] = "File";

// The lease list's style in the template: WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP |
// LVS_ALIGNLEFT | LVS_REPORT.
constexpr uint32_t kLeaseListTemplateStyle = 0x50810801;

// The target height in pixels of one notice line; OnInitDialog shrinks the font until a line fits
// it.
constexpr int kNoticeFontHeight = 18;

// The least a window needs to show a button or two and a scroll bar each way.
constexpr QSize kUsableSize(320, 200);

const QColor kNoticeBlue(0, 83, 226);
const QColor kNoticeRed(255, 0, 0);

// ShowPanel shows or hides these together, and the info label takes their place whenever they are
// hidden.
const int kPanelControls[] = {kStartIpLabel,  kGatewayLabel, kEndIpLabel, kMaskLabel,
                              kServerIpLabel, kDnsLabel,     kStartIp,    kGatewayIp,
                              kEndIp,         kMaskIp,       kServerIp,   kDnsIp};

// A function-local static shared by every Upgrade window; it stays empty until SetFileChooser
// fills it.
Upgrade::FileChooser& FileChooserSlot() {
    static Upgrade::FileChooser chooser;
    return chooser;
}

QString ChooseImageFile(QWidget* parent) {
    // A set chooser replaces the open dialog; an empty path from either one leaves the chosen
    // image as it was.
    if (FileChooserSlot()) return FileChooserSlot()(parent);
    return QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("(*.bin)"));
}

// A static shows "&&" as one "&"; a QLabel shows text as it is.
QString StaticText(QString text) {
    // Line ends are turned into LF before "&&" is collapsed, so "DHCP && TFTP" shows as "DHCP &
    // TFTP".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1String("&&"), QLatin1String("&"));
    return text;
}

}  // namespace

void Upgrade::SetFileChooser(FileChooser chooser) { FileChooserSlot() = std::move(chooser); }

// With no device, the name, IP and MAC are blanked whatever the target carries, so nothing from
// them is shown or sent.
Upgrade::Upgrade(const discovery::UpgradeTarget& target, QWidget* parent)
    : QDialog(parent),
      m_noDevice(target.noDevice),
      m_hostAddress(target.hostAddress),
      m_deviceName(target.noDevice ? QString() : target.deviceName),
      m_deviceIp(target.noDevice ? QString() : target.deviceIp),
      m_deviceMac(target.noDevice ? platform::MacAddress{} : target.deviceMac) {
    // The controls must exist before the connects below look up the Exit and Delete buttons
    // through Control().
    BuildControls();
    m_leases = std::make_unique<LeaseTable>();
    // The DHCP server is built on the lease table, which is declared before it and so is destroyed
    // after it.
    m_dhcp = std::make_unique<DhcpServer>(*m_leases);

    // Only the chosen module's fetch of the image is its upgrade; in DHCP and TFTP mode any
    // module's fetch of the image is.
    if (!m_noDevice) m_servers.SetModuleAddresses({m_deviceIp});
    // The window reacts to BootServers only through these signals; each slot changes the window's
    // state.
    connect(&m_servers, &BootServers::logAppended, this, &Upgrade::AppendLog);
    connect(&m_servers, &BootServers::progressRangeChanged, this, &Upgrade::SetProgressRange);
    connect(&m_servers, &BootServers::progressChanged, this, &Upgrade::SetProgressPos);
    connect(&m_servers, &BootServers::transferStarted, this, &Upgrade::OnTransferBlock);
    connect(&m_servers, &BootServers::imageDelivered, this, &Upgrade::OnTransferFinished);
    connect(&m_servers, &BootServers::fetchNotCounted, this, &Upgrade::OnFetchNotCounted);
    connect(&m_servers, &BootServers::beeped, this, [] { QApplication::beep(); });
    connect(&m_servers, &BootServers::stoppedLater, this, &Upgrade::DeferredServerStop);
    connect(&m_servers, &BootServers::leasesChanged, this, &Upgrade::ShowLeases);

    connect(m_upgradeButton, &QPushButton::clicked, this, &Upgrade::OnUpgradeFirmware);
    connect(m_selectButton, &QPushButton::clicked, this, &Upgrade::OnSelectFile);
    connect(m_toggleButton, &QPushButton::clicked, this, &Upgrade::OnTogglePanel);
    connect(static_cast<QPushButton*>(Control(kExitButton)), &QPushButton::clicked, this,
            &Upgrade::OnExit);
    connect(static_cast<QPushButton*>(Control(kDeleteAllButton)), &QPushButton::clicked, this,
            &Upgrade::OnDeleteAll);
    connect(static_cast<QPushButton*>(Control(kDeleteButton)), &QPushButton::clicked, this,
            &Upgrade::OnDelete);
}

// This also covers a window that is destroyed without going through done().
Upgrade::~Upgrade() {
    // The servers report to the window: they go before its members.
    StopServersQuietly();
}

void Upgrade::BuildControls() {
    // Template rectangles are in dialog units, measured from the font's base units, so the font is
    // set before the base is read.
    setFont(platform::DialogFont(8));
    const platform::DialogBase base = platform::DialogBaseOf(font());
    const QSize templateSize(platform::DialogUnitsToPixelsX(kDialogSize.width(), base),
                             platform::DialogUnitsToPixelsY(kDialogSize.height(), base));
    // Where the screen is smaller than the template, the window scrolls it.
    QWidget* page = platform::ScrollablePage(this, templateSize, kUsableSize);

    // The most recent label. The next IP field takes it as buddy and accessible name, so the
    // template must list each label just before its field.
    QLabel* lastLabel = nullptr;
    std::vector<QWidget*> groupBoxes;
    for (const upgrade_template::Control& c : Controls()) {
        QWidget* widget = nullptr;
        const QString text = QString::fromLatin1(c.text);
        switch (c.kind) {
            // No push button becomes the default when it takes focus; keyPressEvent also swallows
            // Enter.
            case Kind::PushButton: {
                auto* button = new QPushButton(text, page);
                button->setAutoDefault(false);
                widget = button;
                break;
            }
            case Kind::ReadOnlyEdit: {
                auto* edit = new QLineEdit(page);
                edit->setReadOnly(true);
                widget = edit;
                break;
            }
            case Kind::Static: {
                auto* label = new QLabel(text, page);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                label->setWordWrap(true);
                lastLabel = label;
                widget = label;
                break;
            }
            case Kind::GroupBox:
                widget = new QGroupBox(page);
                groupBoxes.push_back(widget);
                break;
            case Kind::ProgressBar: {
                auto* bar = new QProgressBar(page);
                bar->setTextVisible(false);
                // A placeholder range until SetProgressRange sets the transfer's own.
                bar->setRange(0, 100);
                bar->setValue(0);
                widget = bar;
                break;
            }
            case Kind::IpAddress: {
                auto* field = new IpAddressField(page);
                // A field with no label before it gets neither a buddy nor an accessible name.
                if (lastLabel) {
                    lastLabel->setBuddy(field);
                    field->setAccessibleName(lastLabel->text());
                }
                widget = field;
                break;
            }
            case Kind::Log: {
                auto* log = new QPlainTextEdit(page);
                log->setReadOnly(true);
                log->setUndoRedoEnabled(false);
                log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                // Every line ends in a line break, so the last block is always empty.
                log->setMaximumBlockCount(kLogLines + 1);
                widget = log;
                break;
            }
            case Kind::List: {
                auto* list = new CReportCtrl(page);
                list->BindToTemplate(kLeaseListTemplateStyle);
                list->SetCheckBoxes(false);  // Delete reads the selection, not ticks
                widget = list;
                break;
            }
        }
        // A control whose id is kNone is placed but not registered, so Control() returns null for
        // it.
        widget->setGeometry(platform::DialogUnitsToPixels(c.rect, base));
        if (c.id != kNone) m_controls.insert(c.id, widget);
    }
    // The frames come after their contents in the template; keep them beneath.
    for (QWidget* box : groupBoxes) box->lower();

    // static_cast checks nothing: each of these ids must name a control of the kind it is cast to
    // in the template.
    m_upgradeButton = static_cast<QPushButton*>(Control(kUpgradeFirmwareButton));
    m_selectButton = static_cast<QPushButton*>(Control(kSelectFileButton));
    m_toggleButton = static_cast<QPushButton*>(Control(kTogglePanelButton));
    m_imagePathEdit = static_cast<QLineEdit*>(Control(kImagePathEdit));
    m_notice = static_cast<QLabel*>(Control(kNoticeStatic));
    m_status = static_cast<QLabel*>(Control(kStatusStatic));
    m_info = static_cast<QLabel*>(Control(kInfoStatic));
    m_progress = static_cast<QProgressBar*>(Control(kProgress));
    m_log = static_cast<QPlainTextEdit*>(Control(kLog));
    m_leaseList = static_cast<CReportCtrl*>(Control(kLeaseList));
    m_startIpCtrl = static_cast<IpAddressField*>(Control(kStartIp));
    m_endIpCtrl = static_cast<IpAddressField*>(Control(kEndIp));
    m_serverIpCtrl = static_cast<IpAddressField*>(Control(kServerIp));
    m_gatewayCtrl = static_cast<IpAddressField*>(Control(kGatewayIp));
    m_maskCtrl = static_cast<IpAddressField*>(Control(kMaskIp));
    m_dnsCtrl = static_cast<IpAddressField*>(Control(kDnsIp));

    m_imagePathEdit->setAccessibleName(QStringLiteral("FileName:"));
    m_log->setAccessibleName(QStringLiteral("Log"));
    // The menu object is the log's child, so it is freed with the log and needs no member here.
    new LogPaneMenu(m_log);
    m_leaseList->setAccessibleName(QStringLiteral("Leases"));
    m_progress->setAccessibleName(QStringLiteral("Progress"));
}

void Upgrade::setVisible(bool visible) {
    // m_initialised makes the setup run only on the first show; hiding and showing the window
    // again does not repeat it.
    if (visible && !m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

void Upgrade::OnInitDialog() {
    m_panelShown = m_upgrading = m_transferShown = false;

    const QString ini = platform::SettingsFile();
    m_imageFolder = platform::ReadIniString(ini, kIniPath, kIniPath);
    m_imageFile = platform::ReadIniString(ini, kIniFile, kIniFile);
    m_imagePath = upgrade_settings::JoinImagePath(m_imageFolder, m_imageFile);
    // The prompt shows only when both parts are empty; otherwise the joined path shows, even if
    // one part is missing.
    m_imagePathEdit->setText(m_imageFolder.isEmpty() && m_imageFile.isEmpty()
                                 ? QString::fromLatin1(kSelectFilePrompt)
                                 : m_imagePath);

    // The parse result is not checked: an address that does not parse leaves host at 0, and the
    // defaults are built from 0.
    uint32_t host = 0;
    platform::ParseIPv4(m_hostAddress, &host);
    SetIpPanel(upgrade_settings::DefaultIpPanel(host, platform::GatewayForAddress(m_hostAddress)));
    // The panel starts hidden, with the info label in its place.
    ShowPanel(false);

    m_leaseList->SetColumnsFromSpec(QString::fromLatin1(kLeaseColumns));

    if (m_noDevice) {
        m_info->setText(StaticText(QString::fromLatin1(kNoDeviceInfo)));
    } else {
        // In device mode no DHCP server runs, so its panel cannot be opened.
        m_toggleButton->setEnabled(false);
        m_info->setText(StaticText(
            QStringLiteral("Upgrade info\r\nDevice Name:%1 \r\nDevice IP:%2 \r\nDevice Mac:%3 \r\n")
                .arg(m_deviceName, m_deviceIp, platform::FormatMac(m_deviceMac))));
    }
    setWindowTitle(QString::fromLatin1(kTitle));

    LoadLeaseFile();

    QFont noticeFont(QStringLiteral("Arial"));
    noticeFont.setStyleHint(QFont::SansSerif);
    noticeFont.setPixelSize(kNoticeFontHeight);
    noticeFont.setWeight(QFont::Normal);
    // The notice font is 18 pixels high from top to bottom of a line, not 18 pixels of em.
    const int lineHeight = QFontMetrics(noticeFont).height();
    // Example: if pixel size 18 gives a line height of 21, the new size is 18*18/21 = 324/21 = 15
    // in integer division; the font only shrinks, and never below 1.
    if (lineHeight > kNoticeFontHeight)
        noticeFont.setPixelSize(std::max(1, kNoticeFontHeight * kNoticeFontHeight / lineHeight));
    m_notice->setFont(noticeFont);
    // Blue, since m_transferShown has just been cleared.
    UpdateNoticeColours();
}

void Upgrade::SetIpPanel(const DhcpSettings& settings) {
    m_serverIpCtrl->SetAddress(settings.server);
    m_startIpCtrl->SetAddress(settings.start);
    m_endIpCtrl->SetAddress(settings.end);
    m_maskCtrl->SetAddress(settings.mask);
    m_dnsCtrl->SetAddress(settings.dns);
    m_gatewayCtrl->SetAddress(settings.gateway);
}

DhcpSettings Upgrade::IpPanel() const {
    // Designated initializers must follow the order in which DhcpSettings declares its fields.
    return {.start = m_startIpCtrl->Address(),
            .end = m_endIpCtrl->Address(),
            .gateway = m_gatewayCtrl->Address(),
            .mask = m_maskCtrl->Address(),
            .dns = m_dnsCtrl->Address(),
            .server = m_serverIpCtrl->Address()};
}

void Upgrade::ShowPanel(bool shown) {
    m_panelShown = shown;
    // Every id in kPanelControls must be registered, or Control() returns null here.
    for (int id : kPanelControls) Control(id)->setVisible(shown);
    m_info->setVisible(!shown);
    m_toggleButton->setText(QString::fromLatin1(shown ? kHidePanel : kShowPanel));
}

void Upgrade::OnTogglePanel() { ShowPanel(!m_panelShown); }

void Upgrade::OnSelectFile() {
    const QString path = ChooseImageFile(this);
    if (path.isEmpty()) return;
    m_imagePathEdit->setText(path);
    m_imageFile = QFileInfo(path).fileName();
    const QString folder = upgrade_settings::ImageFolderOf(path);
    // The settings file is written only when a folder can be taken from the path.
    if (folder.isEmpty()) return;
    m_imageFolder = folder;
    const QString ini = platform::SettingsFile();
    // The folder is written first; if that write fails, the file is not tried. Either failure
    // gives one log line, and the new path is still used.
    if (!platform::WriteIniString(ini, kIniPath, kIniPath, m_imageFolder) ||
        !platform::WriteIniString(ini, kIniFile, kIniFile, m_imageFile))
        AppendLog(QStringLiteral("Could not write the image path to %1.\r\n").arg(ini));
    m_imagePath = path;
}

// Returns true when it has refused and shown why. Checking before any server starts means a bad
// boot name or request stops the click rather than leaving a running server with nothing sent.
bool Upgrade::RefuseUnsendableImage() {
    // A hidden image or a link to one would be answered "File is not found!" by the server.
    QString reason = tftp::WhyNotServed(m_imagePath);
    if (reason.isEmpty() && m_noDevice) {
        reason = ValidateBootFileName(m_imageFile);
    } else if (reason.isEmpty()) {
        reason = upgrade_request::BuildUpgradeRequest(m_deviceName, m_deviceMac, m_hostAddress,
                                                      m_imageFile)
                     .error;
    }
    if (reason.isEmpty()) return false;
    ShowMessage(this, reason);
    return true;
}

void Upgrade::OnUpgradeFirmware() {
    // Both parts are needed, since the TFTP server serves m_imageFile from m_imageFolder.
    if (m_imageFile.isEmpty() || m_imageFolder.isEmpty()) {
        ShowMessage(this, QString::fromLatin1(kSelectFilePrompt));
        return;
    }
    if (const QString why = upgrade_settings::WhyImageUnreadable(m_imagePath); !why.isEmpty()) {
        ShowMessage(this, QStringLiteral("%1\n\n%2\n%3")
                              .arg(QString::fromLatin1(kFileNotFound), m_imagePath, why));
        return;
    }
    // True when this click starts a server. Example: in device mode with TFTP running, it is
    // false, the checks are skipped and the click only stops TFTP.
    const bool startsSomething = !TftpRunning() || (m_noDevice && !DhcpRunning());
    if (startsSomething && RefuseUnsendableImage()) return;
    // A start in the second after a completed transfer must not be undone by its late stop.
    if (startsSomething) m_servers.CancelStopLater();

    // With no device, the DHCP server is toggled on its own state, apart from TFTP below.
    if (m_noDevice) {
        if (!DhcpRunning())
            StartDhcp();
        else
            StopDhcp();
    }
    if (!TftpRunning()) {
        // The request goes out only after TFTP has started, and only to a chosen device.
        if (StartTftp() && !m_noDevice) SendUpgradeRequest();
    } else {
        StopTftp();
    }
}

void Upgrade::StartDhcp() {
    const DhcpSettings settings = IpPanel();

    // A failed start is always logged; a message box appears only for the errors NeedsServerGroup
    // picks out, and the server's own Start is skipped.
    if (!m_servers.StartDhcp(*m_dhcp, m_hostAddress)) {
        AppendLog(m_servers.DhcpStartFailure() + QStringLiteral("\r\n"));
        if (platform::NeedsServerGroup(m_servers.DhcpError())) ShowMessage(this, m_servers.DhcpError());
        return;
    }
    // A refusal from the DHCP server's Start goes to the log only, with no message box.
    if (const QString refused = m_dhcp->Start(settings, m_hostAddress, m_imageFile);
        !refused.isEmpty())
        AppendLog(refused + QStringLiteral("\r\n"));
}

void Upgrade::StopDhcp() { m_servers.StopDhcp(); }

bool Upgrade::StartTftp() {
    // The image name is set before the start.
    m_servers.SetImageFile(m_imageFile);
    if (!m_servers.StartTftp(m_hostAddress, m_imageFolder)) {
        AppendLog(QStringLiteral("TFTP server @ %1 did not start: %2\r\n")
                      .arg(m_hostAddress, m_servers.TftpError()));
        // Only the group's message stands alone; any other reason follows the window's own.
        const bool group = platform::NeedsServerGroup(m_servers.TftpError());
        ShowMessage(
            this, group ? m_servers.TftpError()
                        : QStringLiteral("%1\n\n%2")
                              .arg(QString::fromLatin1(kTftpSocketFailed), m_servers.TftpError()));
        return false;
    }
    // In no-device mode the name, MAC and IP passed here are blank, and the lease table goes along
    // with them.
    new TransferRecorder(
        *m_servers.Tftp(), m_imagePath, [this](const QString& text) { AppendLog(text); },
        DeviceOrLeaseLookup(
            {m_deviceName, platform::FormatMac(m_deviceMac), m_noDevice ? QString() : m_deviceIp},
            *m_leases));
    // The label turns to Stop only after a successful start; on failure it keeps its text.
    m_upgradeButton->setText(QString::fromLatin1(kStop));
    return true;
}

void Upgrade::StopTftp() {
    m_upgradeButton->setText(QString::fromLatin1(kUpgradeFirmware));
    m_servers.StopTftp();
}

void Upgrade::SendUpgradeRequest() {
    const upgrade_request::BuiltRequest request =
        upgrade_request::BuildUpgradeRequest(m_deviceName, m_deviceMac, m_hostAddress, m_imageFile);
    // This returns silently because RefuseUnsendableImage already refused and showed a message for
    // the same arguments.
    if (!request.ok()) return;  // refused with a message before the servers started
    if (!m_servers.SendUpgradeRequest(m_hostAddress, request.bytes, m_deviceIp))
        AppendLog(QStringLiteral("Upgrade request to %1 not sent: %2\r\n")
                      .arg(m_deviceIp, m_servers.RequestError()));
}

void Upgrade::AppendLog(const QString& text) {
    // Lines always go to the end, wherever the user left the caret.
    QTextCursor end(m_log->document());
    end.movePosition(QTextCursor::End);
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    end.insertText(shown);
    // The view follows every append to the newest line.
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

QString Upgrade::LogText() const { return m_log->toPlainText(); }

void Upgrade::SetProgressRange(int max) {
    // A range of 0..0 would turn the bar into a busy indicator.
    m_progress->setRange(0, std::max(max, 1));
}

void Upgrade::SetProgressPos(int pos) {
    // Example: with range 0..1, a position of 5 is shown as 1, and -3 as 0.
    m_progress->setValue(std::clamp(pos, m_progress->minimum(), m_progress->maximum()));
}

void Upgrade::SetButtonsEnabled(bool enabled) {
    m_upgradeButton->setEnabled(enabled);
    m_selectButton->setEnabled(enabled);
    m_toggleButton->setEnabled(enabled);
}

void Upgrade::OnTransferBlock() {
    // Only the first block of a transfer switches the display; later blocks return here until the
    // transfer finishes or is left.
    if (m_transferShown) return;
    m_transferShown = m_upgrading = true;
    m_status->setText(QString::fromLatin1(kUpgradingStatus));
    m_notice->setText(QString::fromLatin1(kUpgradingWarning));
    SetButtonsEnabled(false);
    UpdateNoticeColours();
}

void Upgrade::OnTransferFinished() {
    m_upgrading = m_transferShown = false;
    m_status->clear();
    m_notice->setText(QString::fromLatin1(kFinishedNotice));
    SetButtonsEnabled(true);
    m_upgradeButton->setText(QString::fromLatin1(kUpgradeFirmware));
    UpdateNoticeColours();
    // The servers stop a second later, on this thread, never inside the packet's handling.
    m_servers.StopLater();
}

// The transfer shown is over without being the module's upgrade: the servers go on serving,
// and the user can stop them.
void Upgrade::OnFetchNotCounted() {
    // Nothing changes unless a transfer is being shown.
    if (m_upgrading) LeaveTransferDisplay();
}

void Upgrade::LeaveTransferDisplay() {
    m_upgrading = m_transferShown = false;
    m_status->clear();
    m_notice->clear();
    SetButtonsEnabled(true);
    UpdateNoticeColours();
}

void Upgrade::DeferredServerStop() {
    // The bar goes back to empty whether or not a transfer was shown.
    m_progress->setValue(0);
    // A session that ended in time-outs left the window showing a transfer, with its buttons
    // off; with no server left, that would hold the window until it is closed.
    if (m_upgrading) LeaveTransferDisplay();
    // The label goes back even when no transfer was shown, because the servers are gone.
    m_upgradeButton->setText(QString::fromLatin1(kUpgradeFirmware));
}

void Upgrade::UpdateNoticeColours() {
    // Red while a transfer is shown, blue otherwise; the notice and the status line always share
    // the colour.
    const QColor colour = m_transferShown ? kNoticeRed : kNoticeBlue;
    for (QLabel* label : {m_notice, m_status}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
}

void Upgrade::OnDeleteAll() {
    m_dhcp->DeleteAllLeases();
    // The rows are cleared here as well: ShowLeases only clears a list that is longer than the
    // table, and it runs only on leasesChanged.
    m_leaseList->DeleteAllRows();
}

void Upgrade::OnDelete() {
    const int row = m_leaseList->FirstSelectedRow();
    // A result of -1 means the row holds no lease in the table, and nothing is deleted.
    const int lease = lease_list::LeaseOfRow(*m_leaseList, *m_leases, row);
    if (lease < 0) return;
    // The lease is deleted by its index in the table and the row by its place in the list; the two
    // differ once the list is sorted.
    m_dhcp->DeleteLease(lease);
    m_leaseList->DeleteRow(row);
}

void Upgrade::ShowLeases() { lease_list::ShowLeases(*m_leaseList, *m_leases); }

void Upgrade::LoadLeaseFile() {
    // The table is filled first, and the list then mirrors it.
    const LeaseFileResult loaded = LoadLeases(*m_leases, platform::StateFile(kLeaseFileName));
    ShowLeases();
    if (loaded.leftOut > 0)
        AppendLog(QStringLiteral("%1 row(s) of %2 are no lease and were left out; Exit saves the "
                                 "file without them.\r\n")
                      .arg(loaded.leftOut)
                      .arg(QString::fromLatin1(kLeaseFileName)));
    if (loaded.ok || loaded.missing) return;  // no file yet: an empty list, saved at Exit
    // A non-empty reason makes SaveLeaseFile keep the file rather than overwrite it at Exit.
    m_leaseFileUnread = loaded.reason;
    AppendLog(QStringLiteral("The lease file is kept as it is and not saved at Exit: %1\r\n")
                  .arg(loaded.reason));
}

void Upgrade::SaveLeaseFile() {
    platform::MakeStateFolder();
    // The list did not come from the file, so writing it would lose the file's leases.
    const QString why =
        !m_leaseFileUnread.isEmpty()
            ? QStringLiteral("%1 was kept because it could not be read: %2")
                  .arg(platform::StateFile(kLeaseFileName), m_leaseFileUnread)
            : SaveLeases(*m_leases, platform::StateFile(kLeaseFileName)).reason;
    // An empty reason means the leases were saved, so there is nothing to report.
    if (why.isEmpty()) return;
    AppendLog(QStringLiteral("%1\r\n").arg(why));
    ShowMessage(this, QStringLiteral("%1\n\n%2").arg(QString::fromLatin1(kLeaseSaveFailedMessage), why));
}

void Upgrade::LeaveWindow() {
    // The leases are saved before the question, so they are written even when the user chooses to
    // stay.
    SaveLeaseFile();
    // The user is asked only while a transfer is shown; any answer but Ok keeps the window open.
    if (m_upgrading &&
        ShowMessage(this, QString::fromLatin1(kAskStop), {}, platform::MessageIcon::Warning,
                    platform::MessageButtons::OkCancel, true) != MessageAnswer::Ok)
        return;
    done(QDialog::Rejected);
}

void Upgrade::OnExit() { LeaveWindow(); }
void Upgrade::OnClose() { LeaveWindow(); }
// Esc and the title-bar close button therefore also save the leases and may ask before the window
// ends.
void Upgrade::reject() { OnClose(); }

void Upgrade::done(int result) {
    // The servers stop before QDialog::done, so exec() returns with nothing left running.
    StopServersQuietly();
    QDialog::done(result);
}

void Upgrade::StopServersQuietly() { m_servers.StopQuietly(); }

void Upgrade::keyPressEvent(QKeyEvent* event) {
    // Enter must not end the window behind the lease file's back; Esc goes through reject().
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // Every other key, Esc included, goes on to QDialog.
    QDialog::keyPressEvent(event);
}
