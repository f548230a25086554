/*
 * Shows modal message boxes through one replaceable entry point. ShowMessage fills in the default
 * caption, then hands the request to the installed handler if there is one; otherwise it builds a
 * QMessageBox with MakeMessageBox and runs it. The handler lives in a function-local static, so it
 * is created on first use and shared by every call.
 */
#include "platform/MessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace platform {

namespace {
MessageHandler& Handler() {
    static MessageHandler handler;
    return handler;
}

// Beside its caption a title bar holds the window's icon and its buttons.
constexpr int kTitleBarExtras = 160;
}  // namespace

void SetMessageHandler(MessageHandler handler) { Handler() = std::move(handler); }

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const MessageRequest& request) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(request.caption);
    box->setText(request.text);
    switch (request.icon) {
        case MessageIcon::None:
            box->setIcon(QMessageBox::NoIcon);
            break;
        case MessageIcon::Information:
            box->setIcon(QMessageBox::Information);
            break;
        case MessageIcon::Warning:
            box->setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Error:
            box->setIcon(QMessageBox::Critical);
            break;
    }
    if (request.buttons == MessageButtons::OkCancel) {
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        // With cancelIsDefault set, pressing Enter answers Cancel.
        box->setDefaultButton(request.cancelIsDefault ? QMessageBox::Cancel : QMessageBox::Ok);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
    }
    // A box only as wide as a short text has its caption cut ("Sear...esult"). Title bars
    // mostly set their caption in bold.
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const int captionWidth =
        QFontMetrics(titleFont).horizontalAdvance(request.caption) + kTitleBarExtras;
    // The spacer takes a new row across every column of the box's grid. It is zero high but as
    // wide as the bold caption plus 160 pixels, so a 140-pixel caption makes the box at least 300
    // pixels wide. A layout that is not a grid gets no spacer.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

MessageAnswer ShowMessage(QWidget* parent, const QString& text, const QString& caption,
                          MessageIcon icon, MessageButtons buttons, bool cancelIsDefault) {
    MessageRequest request{text, caption.isEmpty() ? QStringLiteral("Tessaly") : caption, icon,
                           buttons, cancelIsDefault};
    if (Handler()) return Handler()(request);
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(parent, request);
    // Any result other than Ok counts as Cancel.
    return box->exec() == QMessageBox::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

}  // namespace platform
