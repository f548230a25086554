#pragma once

#include <QString>
#include <optional>

#include "platform/InterfaceAddresses.h"

// The checks every command makes before it binds a socket or sends a packet: the host address
// must belong to this PC, and the image must be a file that can be read.
namespace cli {

// Empty when the address is one of this PC's; else the reason, naming the addresses it has.
QString CheckHostAddress(const QString& address);

// The first address of this PC that is not loopback, as the host address dialog proposes it;
// none when there is none.
std::optional<platform::InterfaceAddress> DefaultHostAddress();

// Empty when the image can be served; else the reason ("File is not found!" for a missing one).
QString CheckImage(const QString& path);

// Empty when the TFTP server's port 69 can be bound on the host address now; else
// "Failed to create TFTP socket!" and why. Found out before a search, not after it.
QString CheckTftpPort(const QString& address);

// Both checks of a serving command, the host address first; empty when both pass.
QString CheckHostAndImage(const QString& address, const QString& imagePath);

}  // namespace cli
