#pragma once

#include <QString>

namespace platform {

// Name of the settings file inside the settings folder.
inline constexpr const char* kSettingsFileName = "Main.ini";

// Where start-up puts the settings folder: the user's configuration folder + "/Tessaly".
QString DefaultSettingsFolder();

// Like mkpath, but run as root each folder made belongs to the owner of the nearest folder that
// was there, so that the user's folders do not become root's. A failure is not reported.
void MakeFolders(const QString& folder);

// Creates `folder` with its missing parents (a failure is not reported), copies "Main.ini" from
// `programFolder` into it unless a copy is already there (a missing source is not reported)
// and makes the copy writable by its owner. Run as root, what it makes belongs to the owner of
// the nearest folder that was there. Returns `folder` without a trailing slash.
QString SettleSettingsFolder(const QString& folder, const QString& programFolder);

// The settings folder start-up settled (the application object's m_strSettingsDir), and the
// full path of "Main.ini" in it. Until start-up has run they give the default folder.
void SetSettingsFolder(const QString& folder);
QString SettingsFolder();
QString SettingsFile();

}  // namespace platform
