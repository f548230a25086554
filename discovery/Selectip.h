#pragma once

#include <QDialog>

class QComboBox;

// The host address dialog: lists this PC's IPv4 addresses; OK stores the chosen one as the
// application's host address. Closing it any other way leaves that address as it was.
class Selectip : public QDialog {
public:
    explicit Selectip(QWidget* parent = nullptr);

    QComboBox* AddressList() const { return m_combo; }

private:
    void OnInitDialog();
    void OnOK();

    QComboBox* m_combo;
};
