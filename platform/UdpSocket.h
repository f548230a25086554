#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/FileDescriptor.h"
#include "platform/NetAddress.h"  // the address conversions its callers use

class QSocketNotifier;

namespace platform {

struct BindOptions {
    // SO_BROADCAST: the socket may send to 255.255.255.255.
    bool broadcast = false;
    // Linux delivers a broadcast only to sockets bound to 0.0.0.0. With this set the socket
    // binds 0.0.0.0 on its port, tied (SO_BINDTODEVICE) to the interface that owns the
    // requested address, and sends with that address as its source.
    bool hearBroadcasts = false;
};

// A UDP socket whose receive notification runs on the thread of the Qt event loop.
// OnReceive is called whenever a datagram is waiting; it must read it (or the
// notification repeats).
class UdpSocket {
public:
    UdpSocket();
    virtual ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds to a dotted IPv4 address ("" or "0.0.0.0" is any) and a port (0: the system picks).
    // On failure the socket stays closed and LastError() tells which port and why.
    bool Create(const QString& address, uint16_t port, const BindOptions& options = {});
    void Close();
    bool IsOpen() const { return m_fd.IsOpen(); }
    int Handle() const { return m_fd.get(); }
    uint16_t LocalPort() const;

    bool SetBroadcast(bool on);

    // Returns the bytes sent, or -1.
    int SendTo(const void* data, int length, const QString& address, uint16_t port);
    int SendTo(const void* data, int length, uint32_t addressHostOrder, uint16_t port);

    // Reads one datagram. A datagram longer than capacity is consumed and reported as -1,
    // like any other receive error.
    int ReceiveFrom(void* buffer, int capacity, QString* address = nullptr,
                    uint16_t* port = nullptr);

    // The reason of the last failure, e.g. "UDP port 67: Permission denied (binding a port
    // below 1024 needs root or CAP_NET_BIND_SERVICE)".
    const QString& LastError() const { return m_lastError; }

protected:
    virtual void OnReceive(int errorCode);

private:
    void SetError(const QString& what, int err);
    // The socket bound as asked, or -1 with the reason in m_lastError and errno in *err.
    FileDescriptor OpenAndBind(const QString& address, uint32_t host, uint16_t port, bool tied,
                               int* err);

    FileDescriptor m_fd;
    uint32_t m_sourceAddress = 0;  // host order; set when bound to 0.0.0.0 for broadcasts
    bool m_sendWithPktinfo = false;
    uint16_t m_boundPort = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QString m_lastError;
};

}  // namespace platform
