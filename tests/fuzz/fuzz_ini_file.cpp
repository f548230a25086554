// Main.ini as a user (or another program) may have left it: read the two keys the program
// uses, write one of them back, and read again. Input: byte 0 chooses the value written
// (see Values below), the rest is the file.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>

#include "platform/IniFile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

QString ScratchFile() {
    // tmpfs when there is one: the writer syncs every file it writes.
    const QString folder =
        QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return folder + QStringLiteral("/tessaly-fuzz-ini-%1.ini").arg(::getpid());
}

// Values the program writes: folders and file names as the file dialog gives them.
QString ValueFor(uint8_t selector) {
    switch (selector % 6) {
        case 0:
            return QStringLiteral("/home/tech/firmware");
        case 1:
            return QStringLiteral("/");
        case 2:
            return QStringLiteral("fw v2 (final).bin");
        case 3:
            return QStringLiteral("/média/Прошивка/固件");
        case 4:
            return QString(259, u'x');  // the longest value a reader gets whole
        default:
            return QStringLiteral("a=b;c[d]#e");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const QString path = ScratchFile();
    static const struct RemoveAtExit {
        ~RemoveAtExit() { QFile::remove(path); }
    } removeAtExit;
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
    }
    const QString pathBefore = platform::ReadIniString(path, "Path", "Path");
    const QString fileBefore = platform::ReadIniString(path, "File", "File", "none");
    // Values are read whole, and never more than the file holds.
    FUZZ_CHECK(pathBefore.size() <= qsizetype(size));
    FUZZ_CHECK(fileBefore == "none" || fileBefore.size() <= qsizetype(size));

    const QString value = ValueFor(data[0]);
    const bool inFile = data[0] & 0x80;
    const char* section = inFile ? "File" : "Path";
    FUZZ_CHECK(platform::WriteIniString(path, section, section, value));
    FUZZ_CHECK(platform::ReadIniString(path, section, section) == value);
    // The other key is left as it was.
    if (inFile) {
        FUZZ_CHECK(platform::ReadIniString(path, "Path", "Path") == pathBefore);
    } else {
        FUZZ_CHECK(platform::ReadIniString(path, "File", "File", "none") == fileBefore);
    }
    return 0;
}
