/*
 * Builds the fixed-size about dialog: the icon, the version line and an OK button. Each is placed
 * from a dialog-unit rectangle in the resource templates and converted to pixels with a base
 * measured from the dialog's own font. ShowAboutBox runs it modally and returns once OK or closing
 * the window ends it.
 */
#include "app/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "platform/DialogUnits.h"
#include "res/AppIcon.h"
#include "res/DialogTemplates.h"

using namespace res::about;

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    // The font must be set first, because DialogBaseOf reads it and so every conversion below
    // depends on it.
    setFont(platform::DialogFont(kDialog.fontPointSize));
    const platform::DialogBase base = platform::DialogBaseOf(font());
    setWindowTitle(QString::fromLatin1(kDialog.caption));
    setWindowIcon(res::AppIcon());
    setFixedSize(platform::DialogUnitsToPixelsX(kDialog.width, base),
                 platform::DialogUnitsToPixelsY(kDialog.height, base));

    auto* icon = new QLabel(this);
    const QRect iconRect = platform::DialogUnitsToPixels(kIcon, base);
    icon->setGeometry(iconRect.x(), iconRect.y(), 32, 32);
    icon->setPixmap(res::AppIcon().pixmap(32, 32));
    icon->setAccessibleName(QStringLiteral("Tessaly icon"));

    auto* text = new QLabel(QString::fromLatin1(kVersion), this);
    text->setObjectName(QStringLiteral("versionText"));
    text->setGeometry(platform::DialogUnitsToPixels(kVersionText, base));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(platform::DialogUnitsToPixels(kOkButton, base));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void ShowAboutBox(QWidget* parent) {
    CAboutDlg about(parent);
    about.exec();
}
