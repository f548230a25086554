#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>

namespace platform {

// Name of the settings file inside the settings folder.
inline constexpr const char* kSettingsFileName = "Main.ini";

// Like mkpath, but run as root (sudo -E keeps the user's HOME) each folder made belongs to the
// owner of the nearest folder that was there, so the user's ~/.config does not become root's.
// Made through descriptors, so a folder swapped for a link meanwhile leads nowhere else. `mode`
// is that of each folder made, less the umask.
void MakeFolders(const QString& folder, mode_t mode);

// Where start-up puts the settings folder: the user's configuration folder + "/Tessaly".
QString DefaultSettingsFolder();

// Where the read-only defaults of "Main.ini" are looked for, first to last: "Tessaly" in each of
// the XDG configuration folders ($XDG_CONFIG_DIRS, normally /etc/xdg), then in the install
// prefix's etc/xdg.
QStringList SystemSettingsFolders();

// Creates `folder` with its missing parents (a failure is not reported), copies "Main.ini" from
// the first of `defaultFolders` that has one into it unless a copy is already there (a missing
// source is not reported) and makes the copy writable by its owner. Run as root, what it makes
// belongs to the owner of the nearest folder that was there. Returns `folder` without a
// trailing slash.
QString SettleSettingsFolder(const QString& folder, const QStringList& defaultFolders);

// The settings folder start-up settled (the application object's m_strSettingsDir), and the
// full path of "Main.ini" in it. Until start-up has run they give the default folder.
void SetSettingsFolder(const QString& folder);
QString SettingsFolder();
QString SettingsFile();

}  // namespace platform
