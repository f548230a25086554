#pragma once

#include <QDialog>
#include <QString>

class QComboBox;

// The host address dialog: lists this PC's IPv4 addresses; OK stores the chosen one in
// `hostAddress`, the application's host address. Closing it any other way leaves that address
// as it was.
class Selectip : public QDialog {
public:
    explicit Selectip(QString& hostAddress, QWidget* parent = nullptr);

    QComboBox* AddressList() const { return m_combo; }

private:
    void OnInitDialog();
    void OnOK();

    QString& m_hostAddress;
    QComboBox* m_combo;
};
