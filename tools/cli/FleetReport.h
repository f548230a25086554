#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>

#include "upgrade/history/ImageFingerprint.h"

// How each module of a fleet upgrade ended, as the closing table for a person and as the JSON
// report for a program.
namespace cli {

inline constexpr char kResultOk[] = "ok";

struct ModuleOutcome {
    QString module;   // its name as the search reported it
    QString mac;      // AA-BB-CC-DD-EE-FF
    QString address;  // dotted IPv4
    QString result;   // kResultOk, or why it failed
    int64_t bytes = 0;
    double seconds = 0;  // from its upgrade request to the end of its session
    QDateTime started;   // when its upgrade request went out; invalid when none did

    bool ok() const { return result == QLatin1String(kResultOk); }
};

// An aligned table with a heading line: Module, MAC, Address, Result, Bytes, Seconds.
QByteArray FormatFleetTable(const QList<ModuleOutcome>& outcomes);
// A JSON array of {module, mac, address, result, bytes, seconds, started, image, sha256}:
// started is the local time with its offset (null for a module never asked), image and sha256
// name what every module was sent.
QByteArray FormatFleetReport(const QList<ModuleOutcome>& outcomes, const ImageFingerprint& image);

}  // namespace cli
