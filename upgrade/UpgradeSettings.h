#pragma once

#include <QString>
#include <cstdint>

#include "upgrade/dhcp/DhcpSettings.h"

// The upgrade window's settings that follow from plain values: the IP settings panel's
// defaults and the image path kept in Main.ini as a folder and a file name.
namespace upgrade_settings {

// The DNS server the panel proposes: a public resolver, since a module on a bench network
// rarely has a local one.
inline constexpr uint32_t kDefaultDns = 0x08080808;  // 8.8.8.8
inline constexpr uint32_t kDefaultMask = 0xFFFFFF00;

// Server = host, Start = host + 1, End = the last address of the host's /24, mask /24, the
// public DNS resolver, and the given gateway (0.0.0.0 when the text is not an address).
DhcpSettings DefaultIpPanel(uint32_t hostAddress, const QString& gatewayText);

// folder + "/" + file with every "//" collapsed: "/" and "fw.bin" give "/fw.bin".
QString JoinImagePath(const QString& folder, const QString& file);

// Why the image cannot be served, in the system's words ("No such file or directory", "it is a
// folder", "Permission denied"); "" when it is a regular file this process can read.
QString WhyImageUnreadable(const QString& path);

// The folder of a chosen image: "/" for a file in the root, the part before the last "/"
// otherwise, and nothing when the path holds no "/".
QString ImageFolderOf(const QString& fullPath);

}  // namespace upgrade_settings
