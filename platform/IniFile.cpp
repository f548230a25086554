/*
 * Reads and rewrites single keys of INI text held as a list of lines, so untouched lines, comments
 * and the file's line-end style come out as they went in. LoadIni splits the file into lines and
 * records whether it used CRLF and whether it ended with a line end. Both the reader and the
 * writer then walk the lines, tracking the current section with SectionName and finding entries
 * with SplitEntry. Writing rebuilds the whole text and hands it to ReplaceRegularFile.
 */
#include "platform/IniFile.h"

#include <QStringList>

#include "platform/RegularFile.h"

namespace platform {
namespace {

struct IniText {
    QStringList lines;  // without line ends
    QString lineEnd = QStringLiteral("\n");
    bool endsWithLineEnd = true;
};

// False when the file cannot be read; `missing` tells a file that simply is not there.
bool LoadIni(const QString& path, IniText* text, bool* missing = nullptr) {
    const FileRead file = ReadRegularFile(path);
    if (missing) *missing = file.missing;
    if (!file.ok) return false;
    QByteArray bytes = file.bytes;
    // A leading UTF-8 byte-order mark is dropped, and it is not written back.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QString all = QString::fromUtf8(bytes);
    // A single CRLF anywhere makes the whole file be written back with CRLF; a lone CR stays
    // inside its line.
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
    // Text after the first ']' is ignored, so "[Host] ; note" names Host.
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

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

QString ReadIniString(const QString& file, const QString& section, const QString& key,
                      const QString& def) {
    IniText text;
    if (!LoadIni(file, &text)) return def;
    bool inSection = false;
    // The first matching entry wins; a section name that appears twice is searched in both places,
    // in file order.
    for (const QString& line : text.lines) {
        const QString name = SectionName(line);
        if (!name.isNull()) {
            inSection = SameName(name, section);
            continue;
        }
        QString entryName, value;
        if (inSection && SplitEntry(line, &entryName, &value) && SameName(entryName, key))
            return Unquote(value);
    }
    return def;
}

bool WriteIniString(const QString& file, const QString& section, const QString& key,
                    const QString& value) {
    // A file that is there but cannot be read is kept, not replaced by one key.
    IniText text;
    bool missing = false;
    if (!LoadIni(file, &text, &missing) && !missing) return false;

    const QString entry = key + QLatin1Char('=') + value;
    qsizetype sectionStart = -1;  // index of the "[section]" line
    qsizetype lastEntryOfSection = -1;
    bool replaced = false;
    for (qsizetype i = 0; i < text.lines.size() && !replaced; ++i) {
        const QString name = SectionName(text.lines[i]);
        if (!name.isNull()) {
            // Only the first section with that name is searched and extended; a later duplicate
            // section is left alone.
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
            // The new entry goes right after the section's last entry line, so blank or comment
            // lines after it stay below it: with "[Host]", "Ip=1", "" a new key lands at index 2,
            // before the blank line.
            text.lines.insert(lastEntryOfSection + 1, entry);
        } else {
            text.lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
        }
    }

    QString all = text.lines.join(text.lineEnd);
    // An added key always ends with a line end, even in a file that had none; a replaced key keeps
    // the file's original ending.
    if (text.endsWithLineEnd || !replaced) all += text.lineEnd;

    // An empty result from ReplaceRegularFile means success.
    return ReplaceRegularFile(file, all.toUtf8()).isEmpty();
}

}  // namespace platform
