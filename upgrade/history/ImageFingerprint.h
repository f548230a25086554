#pragma once

#include <QString>

// What identifies the image a module was sent: its name, its size and its SHA-256, so that a
// technician can tell afterwards which build went to which module.
struct ImageFingerprint {
    QString name;  // the file name, without its folder
    qint64 size = 0;
    QString sha256;  // lower-case hexadecimal
    QString error;   // why the image could not be read; the rest is then empty

    bool ok() const { return error.isEmpty(); }
};

// Reads the whole file; it may take a while for a large image, so call it off the event loop.
ImageFingerprint FingerprintImage(const QString& path);

// The log line of the servers' start: "Image fw.bin: 1200 bytes, SHA-256 ...\r\n".
QString FingerprintLogLine(const ImageFingerprint& image);
