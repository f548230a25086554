/*
 * Attaches a right-click menu to a log pane and carries out its two actions. The constructor
 * switches the log to a custom context menu and builds a new menu on each request. Copy puts the
 * selection, or the whole log when nothing is selected, on the clipboard. SaveLog asks for a path
 * through a chooser shared by every instance, writes the log as UTF-8 and shows the reason in a
 * warning if the write fails.
 */
#include "upgrade/LogPaneMenu.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>

#include "platform/MessageBox.h"
#include "platform/RegularFile.h"

namespace {

// A function-local static, so one chooser serves every LogPaneMenu; it stays empty until
// SetSaveChooser fills it.
LogPaneMenu::SaveChooser& SaveChooserSlot() {
    static LogPaneMenu::SaveChooser chooser;
    return chooser;
}

QString ChooseLogFile(QWidget* parent) {
    // A set chooser replaces the file dialog entirely; an empty path from either one means nothing
    // is saved.
    if (SaveChooserSlot()) return SaveChooserSlot()(parent);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save Log"),
                                        QStringLiteral("tessaly-log.txt"),
                                        QStringLiteral("Text files (*.txt);;All files (*)"));
}

}  // namespace

void LogPaneMenu::SetSaveChooser(SaveChooser chooser) { SaveChooserSlot() = std::move(chooser); }

// The object is the log's child, so it is deleted with the log and the lambda below never outlives
// m_log.
LogPaneMenu::LogPaneMenu(QPlainTextEdit* log) : QObject(log), m_log(log) {
    log->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(log, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = Build(m_log);
        // Each request makes a fresh menu, and WA_DeleteOnClose frees it once it closes, so menus
        // do not pile up under the log.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The request gives its point in viewport coordinates, so it is mapped from the viewport,
        // not from the edit itself.
        menu->popup(m_log->viewport()->mapToGlobal(at));
    });
}

QMenu* LogPaneMenu::Build(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* copy = menu->addAction(QStringLiteral("Copy"), this, &LogPaneMenu::Copy);
    copy->setShortcut(QKeySequence::Copy);
    menu->addAction(QStringLiteral("Save Log..."), this, &LogPaneMenu::SaveLog);
    return menu;
}

void LogPaneMenu::Copy() {
    const QString selected = m_log->textCursor().selectedText();
    // The edit marks its line ends as paragraph separators in a selection.
    QString text = selected.isEmpty() ? m_log->toPlainText() : selected;
    // For example, a selection of two lines "a", U+2029, "b" reaches the clipboard as "a\nb".
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QGuiApplication::clipboard()->setText(text);
}

void LogPaneMenu::SaveLog() {
    const QString path = ChooseLogFile(m_log->window());
    // An empty path is a cancelled choice: nothing is written and no message appears.
    if (path.isEmpty()) return;
    // An empty result means the file was written; anything else is the reason it was not.
    const QString why = platform::ReplaceRegularFile(path, m_log->toPlainText().toUtf8());
    if (!why.isEmpty())
        platform::ShowMessage(m_log->window(), QStringLiteral("The log was not saved: %1").arg(why),
                              {}, platform::MessageIcon::Warning);
}
