#pragma once

#include <QDialog>
#include <QHash>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/NetAddress.h"
#include "upgrade/dhcp/DhcpSettings.h"
#include "upgrade/tftp/CDeZ2eSocket.h"
#include "upgrade/tftp/TftpWindowOps.h"

class CReportCtrl;
class CTftpServer;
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

// The upgrade window: it turns the PC into a boot server for one firmware image. In device
// mode it runs the TFTP read server and sends the chosen module the upgrade request; in DHCP
// and TFTP mode it also runs the DHCP/BOOTP server for modules that boot into their loader.
// Everything runs on the UI thread, the socket notifications and both timers included.
class Upgrade : public QDialog, public DeZ2eReceiver, public TftpWindowOps {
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

    // DeZ2eReceiver
    void OnTftpReceive() override;
    void OnDhcpReceive() override;

    // TftpWindowOps
    void AppendLog(const QString& text) override;
    void SetProgressRange(int max) override;
    void SetProgressPos(int pos) override;
    void StartRetransmitTimer(int intervalMs) override;
    void StopRetransmitTimer() override;
    void ResetRetryCount() override;
    void OnTransferBlock() override;
    void OnTransferFinished() override;
    void Beep() override;

    // What tests look at.
    QWidget* Control(int id) const { return m_controls.value(id); }
    CReportCtrl& LeaseList() const { return *m_leaseList; }
    QString LogText() const;
    bool TftpRunning() const { return m_tftpRunning; }
    bool DhcpRunning() const { return m_dhcpRunning; }
    bool Upgrading() const { return m_upgrading; }
    bool DeferredStopPending() const {
        return m_deferredStop.isActive() || m_sessionWatch.isActive();
    }
    // The log pane keeps this many lines, the newest.
    static constexpr int kLogLines = 10000;
    DhcpServer& Dhcp() const { return *m_dhcp; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void OnInitDialog();
    void OnTimer();
    void DeferredServerStop();
    void OnSessionWatch();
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

    std::unique_ptr<CDeZ2eSocket> m_tftpSocket;
    std::unique_ptr<DhcpHost> m_dhcpSocket;  // the port-67 socket and its receive handling
    std::unique_ptr<CTftpServer> m_tftpServer;
    bool m_tftpRunning = false;
    bool m_dhcpRunning = false;
    int m_retryCount = 0;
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

    QTimer m_retransmitTimer;  // timer 1 of the TFTP server
    QTimer m_deferredStop;     // one second after a completed transfer; dies with the window
    QTimer m_sessionWatch;     // a stop that came due during a read session waits for its end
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
