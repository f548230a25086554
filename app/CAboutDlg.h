#pragma once

#include <QDialog>

// The about box: the icon, "Tessaly , 1.5 Ver" and OK.
class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
