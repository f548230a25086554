#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;

// The host address dialog: lists this PC's IPv4 addresses, each with its interface
// ("192.168.1.20 (eth0)"); OK stores the chosen address in `hostAddress`, the application's host
// address. Closing it any other way leaves that address as it was. A PC with loopback only is
// told so instead: no module can be reached from 127.0.0.1.
class Selectip : public QDialog {
public:
    explicit Selectip(QString& hostAddress, QWidget* parent = nullptr);

    QComboBox* AddressList() const { return m_combo; }
    // Shown in place of the list when no interface has an IPv4 address but loopback.
    QLabel* NoAddressNote() const { return m_noAddress; }

private:
    void OnInitDialog();
    void OnOK();

    QString& m_hostAddress;
    QComboBox* m_combo;
    QLabel* m_label;
    QLabel* m_noAddress;
};
