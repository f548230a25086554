/*
 * Reads an image file once through a SHA-256 hash to get its name, size and digest, and formats
 * the result as a log line. Any failure to read goes into the error field, and FingerprintLogLine
 * then prints that instead of the size and hash.
 */
#include "upgrade/history/ImageFingerprint.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

ImageFingerprint FingerprintImage(const QString& path) {
    ImageFingerprint image;
    image.name = QFileInfo(path).fileName();
    const QFileInfo info(path);
    // The open is tried only as the last case of the chain below, once the checks have shown a
    // regular file.
    QFile file(path);
    // Only a regular file is opened: a FIFO would hold the open until a writer came.
    const QString why = info.isDir()     ? QStringLiteral("it is a folder")
                        : !info.exists() ? QStringLiteral("No such file or directory")
                        : !info.isFile() ? QStringLiteral("it is not a regular file")
                        : !file.open(QIODevice::ReadOnly) ? file.errorString()
                                                          : QString();
    if (!why.isEmpty()) {
        image.error = QStringLiteral("cannot read \"%1\": %2").arg(path, why);
        return image;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the file to its end; false means a read failed partway.
    if (!hash.addData(&file)) {
        image.error = QStringLiteral("cannot read \"%1\": %2").arg(path, file.errorString());
        return image;
    }
    // After the hash has read to the end, the position is the number of bytes actually hashed.
    image.size = file.pos();
    image.sha256 = QString::fromLatin1(hash.result().toHex());
    return image;
}

QString FingerprintLogLine(const ImageFingerprint& image) {
    // A failed image has no size or hash to show, so its line carries the error instead.
    if (!image.ok()) return QStringLiteral("Image %1: %2\r\n").arg(image.name, image.error);
    return QStringLiteral("Image %1: %2 bytes, SHA-256 %3\r\n")
        .arg(image.name)
        .arg(image.size)
        .arg(image.sha256);
}
