#pragma once

#include <QString>

namespace platform {

// Reads `key` from `[section]` of a plain INI file. Section and key names compare without
// regard to case; CRLF and LF line ends, a UTF-8 byte-order mark, blanks around names and
// values, ';' comment lines and one pair of quotes around a value are all accepted; a value is
// read whole, however long. Returns `def` when the file, the section or the key is missing, and
// when the file cannot be read or is not a regular file (the open never waits on a FIFO).
QString ReadIniString(const QString& file, const QString& section, const QString& key,
                      const QString& def = {});

// Sets `key` in `[section]`, keeping every other line of the file as it was (and its line
// ends). A missing key is added at the end of its section, a missing section at the end of
// the file, a missing file is created. The file is written whole to a temporary file, synced
// and renamed over the old one, so a failure never leaves half a file; its owner, group and
// mode are kept. A file that is there but cannot be read, or is not a regular file, is left
// as it was. False on any failure.
bool WriteIniString(const QString& file, const QString& section, const QString& key,
                    const QString& value);

}  // namespace platform
