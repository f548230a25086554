#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <set>

// The module's side of TFTP: it reads one file from a server (RFC 1350, octet mode; blksize
// and windowsize when asked, RFC 2348 and 7440) and keeps only its size and SHA-256, as a
// module would check an image it flashes. It blocks until the transfer ends; the simulator
// runs it on a thread of its own.
struct TftpFetchOptions {
    uint32_t server = 0;  // host order
    uint16_t serverPort = 69;
    QByteArray fileName;
    uint32_t sourceAddress = 0;  // host order; 0: any
    int timeoutMs = 3000;        // before the module repeats its request or its last ACK
    int maxRetries = 5;
    // 0: the option is not asked for (512-byte blocks, lock-step).
    int blockSize = 0;
    int windowSize = 0;
    // Losses, to exercise the server's retransmission: DATA blocks whose first arrival is
    // ignored, and a share of arrivals ignored at random.
    std::set<int> loseBlocks;
    // DATA blocks whose first arrival is held back and handled after the next arrival.
    std::set<int> reorderBlocks;
    int lossPercent = 0;
    // The module vanishes (stops answering, forever) after this many DATA blocks; -1: never.
    int vanishAfterBlocks = -1;
};

struct TftpFetchResult {
    bool ok = false;
    bool vanished = false;
    qint64 size = 0;
    QByteArray sha256Hex;
    int blocks = 0;
    // What the transfer ran with, after the server's answer to the options.
    int blockSize = 512;
    int windowSize = 1;
    QString error;
};

TftpFetchResult FetchByTftp(const TftpFetchOptions& options);
