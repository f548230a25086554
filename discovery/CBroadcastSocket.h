#pragma once

#include <QString>
#include <cstdint>

#include "discovery/ReplyRing.h"
#include "platform/UdpSocket.h"

// The discovery socket: sends the search request and keeps each distinct reply in its ring
// for the main window to show.
class CBroadcastSocket : public platform::UdpSocket {
public:
    enum class SendResult { Sent, Failed, TargetTooLong };

    // Binds port 25120 for the host address with broadcasts allowed. Linux hands broadcasts
    // only to sockets bound to 0.0.0.0, so the socket binds that, tied to the host address's
    // interface, and sends from the host address: replies a module broadcasts from a foreign
    // subnet still arrive.
    bool Open(const QString& hostIp);

    // Sends the 9-byte request to port 25122 of `target`. A target that does not parse as
    // an IPv4 address goes to 255.255.255.255; a target text that does not fit the
    // conversion buffer is refused.
    SendResult SendRequest(const uint8_t* request, const QString& target);

    void ResetRing() { m_ring.Reset(); }
    const discovery::ReplyRing& Ring() const { return m_ring; }

    // The address the request goes to for a target text, in host order.
    static uint32_t TargetAddress(const QByteArray& target8bit);
    static bool TargetFits(const QString& target);

protected:
    void OnReceive(int errorCode) override;

private:
    discovery::ReplyRing m_ring;
};
