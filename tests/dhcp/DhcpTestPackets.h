#pragma once

#include <QByteArray>
#include <optional>

#include "platform/NetAddress.h"

namespace dhcptest {

// A client request as a real client sends it: header, chaddr, cookie, then (when given) the
// message type option first, a parameter request list, and the end option; zero-padded to
// `length`. Without a type it is a plain BOOTP request (the option list starts with the end).
QByteArray MakeRequest(const platform::MacAddress& mac, std::optional<uint8_t> messageType, int length = 300,
                       uint32_t xid = 0x12345678);

// The request with option 54 (server identifier) put before its end option; `length` other
// than 4 makes a malformed one.
QByteArray WithServerId(QByteArray request, uint32_t server, int length = 4);
// The same with option 50 (requested IP address).
QByteArray WithRequestedAddress(QByteArray request, uint32_t address, int length = 4);
// The request with ciaddr set.
QByteArray WithClientAddress(QByteArray request, uint32_t address);

platform::MacAddress Mac(uint8_t last);

uint32_t Ip(const char* dotted);

inline uint8_t At(const QByteArray& bytes, int offset) {
    return static_cast<uint8_t>(bytes.at(offset));
}
uint32_t U32At(const QByteArray& bytes, int offset);

}  // namespace dhcptest
