#pragma once

#include <QObject>
#include <functional>

class QMenu;
class QPlainTextEdit;
class QWidget;

// The log pane's context menu: Copy (the selection, or the whole log when nothing is selected)
// and "Save Log..." (a plain text file where the user chooses), so that what a transfer logged
// outlives the window.
class LogPaneMenu : public QObject {
    Q_OBJECT

public:
    // Made as the log's child; the log shows this menu from then on.
    explicit LogPaneMenu(QPlainTextEdit* log);

    // The menu as a right-click shows it; the caller owns it.
    QMenu* Build(QWidget* parent);
    void Copy();
    void SaveLog();

    // The file-save dialog; tests put a stand-in here. Returns the chosen path or "".
    using SaveChooser = std::function<QString(QWidget* parent)>;
    static void SetSaveChooser(SaveChooser chooser);

private:
    QPlainTextEdit* m_log;
};
