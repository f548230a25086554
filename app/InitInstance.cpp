#include <QCoreApplication>

#include "app/CAboutDlg.h"
#include "app/CLumoApp.h"
#include "discovery/CLumoDlg.h"
#include "platform/SettingsFolder.h"
#include "platform/SingleInstance.h"
#include "upgrade/UpgradeOpener.h"

int CLumoApp::InitInstance() {
    QCoreApplication::setApplicationName(QStringLiteral("Tessaly"));
    // The guard is held until the process ends; a second start ends here silently. When the
    // guard cannot be set up at all, start-up goes on.
    static platform::SingleInstance guard(QString::fromLatin1(kSingleInstanceName));
    if (guard.Acquire() == platform::SingleInstance::Result::AlreadyRunning) return 0;

    SettleSettingsDir();

    CLumoDlg dialog(m_strHostIp, &ShowAboutBox, &OpenUpgradeWindow);
    dialog.exec();
    return 0;
}

QString CLumoApp::SettleSettingsDir() {
    const QString programFolder = QCoreApplication::applicationDirPath();
    m_strSettingsDir = platform::SettleSettingsFolder(platform::DefaultSettingsFolder(),
                                                      platform::SystemSettingsFolders());
    platform::SetSettingsFolder(m_strSettingsDir);
    return programFolder;
}
