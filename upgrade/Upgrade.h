#pragma once

#include <QDialog>
#include <QHash>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/NetAddress.h"
#include "upgrade/dhcp/DhcpSettings.h"
#include "upgrade/request/UpgradeRequest.h"
#include "upgrade/tftp/TftpSessionEvents.h"

class CReportCtrl;
class CUnicastSocket;
class DhcpHost;
class DhcpServer;
class IcmpProbe;
class IpAddressField;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class ReportLeaseRows;
class TftpHost;

// The upgrade window: it turns the PC into a boot server for one firmware image. In device
// mode it runs the TFTP read server and sends the chosen module the upgrade request; in DHCP
// and TFTP mode it also runs the DHCP/BOOTP server for modules that boot into their loader.
// Everything runs on the UI thread, the socket notifications and the timers included.
class Upgrade : public QDialog {
    Q_OBJECT

public:
    explicit Upgrade(QWidget* parent = nullptr);
    ~Upgrade() override;

    // Set by the main window before the window opens.
    bool m_noDevice = true;
    QString m_hostAddress;
    QString m_deviceName;
    QString m_deviceIp;
    platform::MacAddress m_deviceMac{};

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
    void OnSessionEnded(TftpSessionEnd reason);

    // What tests look at.
    QWidget* Control(int id) const { return m_controls.value(id); }
    CReportCtrl& LeaseList() const { return *m_leaseList; }
    QString LogText() const;
    bool TftpRunning() const { return m_tftpRunning; }
    bool DhcpRunning() const { return m_dhcpRunning; }
    bool Upgrading() const { return m_upgrading; }
    bool DeferredStopPending() const {
        return m_deferredStop.isActive() || m_stopWaitsForSession;
    }
    // The log pane keeps this many lines, the newest.
    static constexpr int kLogLines = 10000;
    DhcpServer& Dhcp() const { return *m_dhcp; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void OnInitDialog();
    void DeferredServerStop();
    void LoadLeaseFile();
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

    std::unique_ptr<TftpHost> m_tftpServer;  // both TFTP sockets, the session and its timer
    std::unique_ptr<DhcpHost> m_dhcpSocket;  // the port-67 socket and its receive handling
    bool m_tftpRunning = false;
    bool m_dhcpRunning = false;
    QString m_imageFolder;
    std::unique_ptr<CUnicastSocket> m_commandSocket;
    bool m_commandSocketCreated = false;
    bool m_panelShown = false;
    bool m_upgrading = false;
    bool m_transferShown = false;
    bool m_initialised = false;
    QString m_imageFile;
    QString m_imagePath;

    // The DHCP server's settings, pool and pending offer live as long as the window.
    std::unique_ptr<ReportLeaseRows> m_leaseRows;
    std::unique_ptr<IcmpProbe> m_probe;
    std::unique_ptr<DhcpServer> m_dhcp;

    QTimer m_deferredStop;  // one second after a completed transfer; dies with the window
    // A stop that came due during a read session waits for the session's end.
    bool m_stopWaitsForSession = false;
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
