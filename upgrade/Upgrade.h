#pragma once

#include <QDialog>
#include <QHash>
#include <functional>
#include <memory>

#include "discovery/UpgradeTarget.h"
#include "platform/NetAddress.h"
#include "upgrade/BootServers.h"
#include "upgrade/dhcp/DhcpSettings.h"
#include "upgrade/request/UpgradeRequest.h"

class CReportCtrl;
class DhcpServer;
class IpAddressField;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class LeaseTable;

// The upgrade window: it turns the PC into a boot server for one firmware image. In device
// mode it runs the TFTP read server and sends the chosen module the upgrade request; in DHCP
// and TFTP mode it also runs the DHCP/BOOTP server for modules that boot into their loader.
// Everything runs on the UI thread, the socket notifications and the timers included.
class Upgrade : public QDialog {
    Q_OBJECT

public:
    // For the module the main window's user chose, or for none.
    explicit Upgrade(const discovery::UpgradeTarget& target, QWidget* parent = nullptr);
    ~Upgrade() override;

    // The file-open dialog; tests put a stand-in here. Returns the chosen path or "".
    using FileChooser = std::function<QString(QWidget* parent)>;
    static void SetFileChooser(FileChooser chooser);

    // Opening runs once, before the window is first shown (exec, show or open).
    void setVisible(bool visible) override;
    // Esc and the close button take the same path as Exit.
    void reject() override;
    // However the window ends, its servers stop with it.
    void done(int result) override;

    void OnUpgradeFirmware();
    void OnSelectFile();
    void OnExit();
    void OnClose();
    void OnTogglePanel();
    void OnDeleteAll();
    void OnDelete();

    // What the TFTP server reports, shown in the window.
    void AppendLog(const QString& text);
    void SetProgressRange(int max);
    void SetProgressPos(int pos);
    void OnTransferBlock();
    void OnTransferFinished();

    // What tests look at.
    QWidget* Control(int id) const { return m_controls.value(id); }
    CReportCtrl& LeaseList() const { return *m_leaseList; }
    QString LogText() const;
    bool TftpRunning() const { return m_servers.TftpRunning(); }
    bool DhcpRunning() const { return m_servers.DhcpRunning(); }
    bool Upgrading() const { return m_upgrading; }
    bool DeferredStopPending() const { return m_servers.StopLaterPending(); }
    // The log pane keeps this many lines, the newest.
    static constexpr int kLogLines = 10000;
    DhcpServer& Dhcp() const { return *m_dhcp; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void OnInitDialog();
    void DeferredServerStop();
    void OnFetchNotCounted();
    void LeaveTransferDisplay();
    void LoadLeaseFile();
    void ShowLeases();
    void SendUpgradeRequest();
    bool RefuseUnsendableImage();
    void StartDhcp();
    void StopDhcp();
    bool StartTftp();
    void StopTftp();
    void LeaveWindow();
    void SaveLeaseFile();
    void StopServersQuietly();
    void ShowPanel(bool shown);
    void SetIpPanel(const DhcpSettings& settings);
    DhcpSettings IpPanel() const;
    void UpdateNoticeColours();
    void SetButtonsEnabled(bool enabled);

    const bool m_noDevice;
    const QString m_hostAddress;
    const QString m_deviceName;
    const QString m_deviceIp;
    const platform::MacAddress m_deviceMac;

    // The TFTP and DHCP hosts, the upgrade request's socket and the stop a second after the
    // module has its image.
    BootServers m_servers;
    QString m_imageFolder;
    bool m_panelShown = false;
    bool m_upgrading = false;
    bool m_transferShown = false;
    bool m_initialised = false;
    QString m_imageFile;
    QString m_imagePath;

    // The DHCP server's settings, pool and pending offer live as long as the window.
    std::unique_ptr<LeaseTable> m_leases;  // what the lease list shows
    std::unique_ptr<DhcpServer> m_dhcp;

    QString m_leaseFileUnread;  // why the lease file could not be read at opening: it is kept

    QHash<int, QWidget*> m_controls;
    QPushButton* m_upgradeButton = nullptr;
    QPushButton* m_selectButton = nullptr;
    QPushButton* m_toggleButton = nullptr;
    QLineEdit* m_imagePathEdit = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_info = nullptr;
    QProgressBar* m_progress = nullptr;
    QPlainTextEdit* m_log = nullptr;
    CReportCtrl* m_leaseList = nullptr;
    IpAddressField* m_startIpCtrl = nullptr;
    IpAddressField* m_endIpCtrl = nullptr;
    IpAddressField* m_serverIpCtrl = nullptr;
    IpAddressField* m_gatewayCtrl = nullptr;
    IpAddressField* m_maskCtrl = nullptr;
    IpAddressField* m_dnsCtrl = nullptr;
};
