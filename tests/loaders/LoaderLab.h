#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

#include "tests/support/NetNamespace.h"

namespace tessaly::test {

// The PC side (this test's namespace, pc0 = 192.168.77.1) runs `tessaly-cli serve --dhcp`;
// the module side holds a bridge joining the veth's other end to a tap, and the VM's NIC sits
// on that tap, so the loader's broadcasts reach the server as a module's would.
class LoaderLab {
public:
    static constexpr char kServer[] = "192.168.77.1";
    static constexpr char kTap[] = "tap0";

    LoaderLab();
    ~LoaderLab();
    LoaderLab(const LoaderLab&) = delete;
    LoaderLab& operator=(const LoaderLab&) = delete;

    // Empty when the lab stands; else what failed.
    const QString& error() const { return m_error; }
    QString FilePath(const QString& name) const { return m_folder.filePath(name); }

    // Starts the servers on the image (a file of the lab's folder, which serves the whole
    // folder); true once both said they run.
    bool Serve(const QString& imageName);
    QByteArray ServerOutput() const;
    // The command line that runs argv on the module side.
    QStringList OnModuleSide(const QStringList& argv) const { return m_peer.Wrap(argv); }

private:
    PeerNamespace m_peer;
    QTemporaryDir m_folder;
    QProcess m_serve;
    QString m_error;
};

// `size` bytes of a fixed pseudo-random pattern, so a loader that drops, repeats or adds a
// block is told by its CRC-32.
QByteArray PatternImage(qsizetype size);
// The CRC-32 that U-Boot's crc32 command prints (IEEE 802.3, as zlib computes it).
uint32_t Crc32(const QByteArray& bytes);
bool WriteFile(const QString& path, const QByteArray& bytes);

// The QEMU command line shared by the loaders: no display, serial console on standard I/O,
// no monitor, no reboot, the NIC on the lab's tap.
QStringList QemuCommand(const QString& nicModel, const QStringList& extra);

}  // namespace tessaly::test
