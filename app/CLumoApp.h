#pragma once

#include <QString>

// The application object: start-up, and the two values the windows read from it.
class CLumoApp {
public:
    // Folder of "Main.ini", without a trailing slash.
    QString m_strSettingsDir;
    // The local IPv4 address chosen in the host address dialog; empty until it is confirmed.
    QString m_strHostIp;

    // Start-up: refuses a second instance, settles the settings folder and runs the main
    // window until it closes. Returns the process's exit code.
    int InitInstance();

    // Settles the settings folder (sets m_strSettingsDir) and returns the program's folder.
    QString SettleSettingsDir();
};

// The one application object of the process.
CLumoApp& theApp();

// Name of the single-instance guard: the lock file is named after the program.
inline constexpr const char* kSingleInstanceName = "tessaly";
