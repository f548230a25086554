#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace platform {
namespace {

struct IniText {
    QStringList lines;  // without line ends
    QString lineEnd = QStringLiteral("\n");
    bool endsWithLineEnd = true;
};

bool LoadIni(const QString& path, IniText* text) {
    // Only a regular file is read: a FIFO would block the open until a writer came, and a
    // device such as /dev/zero would never end. O_NONBLOCK keeps the open itself from waiting.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QString all = QString::fromUtf8(bytes);
    if (all.contains(QLatin1String("\r\n"))) text->lineEnd = QStringLiteral("\r\n");
    all.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text->endsWithLineEnd = all.isEmpty() || all.endsWith(QLatin1Char('\n'));
    if (all.endsWith(QLatin1Char('\n'))) all.chop(1);
    text->lines = all.isEmpty() ? QStringList{} : all.split(QLatin1Char('\n'));
    return true;
}

// "[name]" (blanks allowed around it) gives the name; anything else gives a null string.
QString SectionName(const QString& line) {
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('['))) return {};
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0) return {};
    return t.mid(1, close - 1).trimmed();
}

bool IsComment(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
}

bool SplitEntry(const QString& line, QString* name, QString* value) {
    if (IsComment(line)) return false;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return false;
    *name = line.left(eq).trimmed();
    *value = line.mid(eq + 1).trimmed();
    return true;
}

QString Unquote(const QString& value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

QString CutToBuffer(const QString& value) { return value.left(kIniValueBufferChars - 1); }

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

QString ReadIniString(const QString& file, const QString& section, const QString& key,
                      const QString& def) {
    IniText text;
    if (!LoadIni(file, &text)) return CutToBuffer(def);
    bool inSection = false;
    for (const QString& line : text.lines) {
        const QString name = SectionName(line);
        if (!name.isNull()) {
            inSection = SameName(name, section);
            continue;
        }
        QString entryName, value;
        if (inSection && SplitEntry(line, &entryName, &value) && SameName(entryName, key))
            return CutToBuffer(Unquote(value));
    }
    return CutToBuffer(def);
}

bool WriteIniString(const QString& file, const QString& section, const QString& key,
                    const QString& value) {
    IniText text;
    if (QFile::exists(file) && !LoadIni(file, &text)) return false;

    const QString entry = key + QLatin1Char('=') + value;
    qsizetype sectionStart = -1;  // index of the "[section]" line
    qsizetype lastEntryOfSection = -1;
    bool replaced = false;
    for (qsizetype i = 0; i < text.lines.size() && !replaced; ++i) {
        const QString name = SectionName(text.lines[i]);
        if (!name.isNull()) {
            if (sectionStart >= 0) break;  // the next section begins
            if (SameName(name, section)) sectionStart = lastEntryOfSection = i;
            continue;
        }
        if (sectionStart < 0) continue;
        QString entryName, oldValue;
        if (SplitEntry(text.lines[i], &entryName, &oldValue)) {
            lastEntryOfSection = i;
            if (SameName(entryName, key)) {
                text.lines[i] = entry;
                replaced = true;
            }
        }
    }
    if (!replaced) {
        if (sectionStart >= 0) {
            text.lines.insert(lastEntryOfSection + 1, entry);
        } else {
            text.lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
        }
    }

    QString all = text.lines.join(text.lineEnd);
    if (text.endsWithLineEnd || !replaced) all += text.lineEnd;

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = all.toUtf8();
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

}  // namespace platform
