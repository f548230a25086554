#pragma once

#include <QDialog>

// The about box: the icon, "Tessaly , 1.5 Ver" and OK.
class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// Runs the about box modally over `parent`: the main window's F1 and About entry.
void ShowAboutBox(QWidget* parent);
