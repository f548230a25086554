// Text off the network in each place it is shown or stored: what each use turns it into.
#include <gtest/gtest.h>

#include "platform/PrintableText.h"

using platform::PrintableText;
using platform::TextFor;

namespace {

// One table row: a name for SCOPED_TRACE, the use the text is put to, the raw text, and what
// PrintableText must return for it.
struct Case {
    const char* name;
    TextFor use;
    QString text;
    QString shown;
};

// Builds the string from exact UTF-16 code units, so a row can hold unpaired surrogates that no
// valid UTF-8 literal can carry.
QString Utf16(std::initializer_list<char16_t> units) {
    QString text;
    for (const char16_t unit : units) text += QChar(unit);
    return text;
}

// The uses differ. The log pane puts '?' for each control, separator, bidi override, invalid byte
// and unpaired surrogate, but keeps letters outside the BMP whole. Terminal writes \xNN and keeps
// Latin-1 letters, while AsciiEscaped escapes everything above '~'. A spreadsheet cell turns
// controls into spaces and prefixes a leading =, +, - or @ with a quote. A CSV field also wraps
// itself in quotes and doubles inner quotes when it holds a comma, quote or line break. The
// one-line form turns line breaks into spaces first.
TEST(PrintableText, EachUseKeepsTheFormItsReadersExpect) {
    const Case cases[] = {
        // The log pane: a client's file name, decoded from UTF-8.
        {"log: plain name", TextFor::LogPane, "fw-1.5.bin", "fw-1.5.bin"},
        {"log: line break", TextFor::LogPane, "a\r\nb", "a??b"},
        {"log: bidirectional override", TextFor::LogPane, QString::fromUtf8("\u202Eexe.bin"),
         "?exe.bin"},
        {"log: line and paragraph separators", TextFor::LogPane,
         QString::fromUtf8("a\u2028b\u2029"), "a?b?"},
        {"log: invalid UTF-8", TextFor::LogPane, QString::fromUtf8("a\xff\xfe"), "a??"},
        {"log: C1 control and soft hyphen", TextFor::LogPane, Utf16({u'a', 0x85, 0xAD}), "a??"},
        {"log: unpaired surrogates", TextFor::LogPane, Utf16({0xD800, u'a', 0xDC00}), "?a?"},
        {"log: letters outside the BMP", TextFor::LogPane,
         QString::fromUtf8("caf\u00e9 \U0001F600"), QString::fromUtf8("caf\u00e9 \U0001F600")},
        {"log: no formula guard", TextFor::LogPane, "=1", "=1"},

        // A terminal line: a module's name, its bytes widened to Latin-1.
        {"terminal: escape sequence and line break", TextFor::Terminal, "a,\"b\"\n\x1b[2J",
         "a,\"b\"\\x0a\\x1b[2J"},
        {"terminal: Latin-1 stays, C1 is escaped", TextFor::Terminal,
         QString::fromLatin1("caf\xe9\x85"), QString::fromUtf8("caf\u00e9\\x85")},
        {"terminal: DEL and NUL", TextFor::Terminal, Utf16({0x7F, 0}), "\\x7f\\x00"},
        {"terminal: no formula guard", TextFor::Terminal, "=HYPERLINK(\"x\")", "=HYPERLINK(\"x\")"},

        // The simulator's log of the names a module was sent.
        {"ascii: Latin-1, C1, line break and NUL", TextFor::AsciiEscaped,
         QString::fromLatin1("caf\xe9\x85\n\0x", 8), "caf\\xe9\\x85\\x0a\\x00x"},
        {"ascii: DEL, tilde stays", TextFor::AsciiEscaped, Utf16({0x7E, 0x7F}), "~\\x7f"},

        // A spreadsheet cell on the clipboard.
        {"cell: tab", TextFor::SpreadsheetCell, "A\tB", "A B"},
        {"cell: line break", TextFor::SpreadsheetCell, "line\r\nbreak", "line  break"},
        {"cell: formula", TextFor::SpreadsheetCell, "=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"},
        {"cell: plus", TextFor::SpreadsheetCell, "+1", "'+1"},
        {"cell: minus", TextFor::SpreadsheetCell, "-1", "'-1"},
        {"cell: at", TextFor::SpreadsheetCell, "@SUM(A1)", "'@SUM(A1)"},
        {"cell: a control before the formula", TextFor::SpreadsheetCell, "\n=1", " =1"},
        {"cell: minus inside", TextFor::SpreadsheetCell, "MOD-1", "MOD-1"},
        {"cell: empty", TextFor::SpreadsheetCell, "", ""},
        {"cell: C1 control", TextFor::SpreadsheetCell, Utf16({u'a', 0x9F}), "a "},
        {"cell: comma and quote stay", TextFor::SpreadsheetCell, "a,\"b\"", "a,\"b\""},

        // A CSV field: a line break stays inside the quotes.
        {"csv: plain", TextFor::CsvField, "Device Name", "Device Name"},
        {"csv: comma, quotes, line break", TextFor::CsvField, "a,\"b\"\n\x1b[2J",
         "\"a,\"\"b\"\"\n\x1b[2J\""},
        {"csv: carriage return", TextFor::CsvField, "a\rb", "\"a\rb\""},
        {"csv: formula", TextFor::CsvField, "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"csv: formula without quoting", TextFor::CsvField, "@SUM(A1)", "'@SUM(A1)"},
        {"csv: tab stays", TextFor::CsvField, "A\tB", "A\tB"},
        {"csv: empty", TextFor::CsvField, "", ""},

        // A CSV field of a file read back line by line.
        {"one-line csv: formula, comma, line break, quotes", TextFor::OneLineCsvField,
         "=cmd|'/c calc'!A1,\n\"x\"", "\"'=cmd|'/c calc'!A1, \"\"x\"\"\""},
        {"one-line csv: comma", TextFor::OneLineCsvField, "a,b", "\"a,b\""},
        {"one-line csv: line break alone", TextFor::OneLineCsvField, "a\r\nb", "a  b"},
        {"one-line csv: plain", TextFor::OneLineCsvField, "completed", "completed"},
    };
    // SCOPED_TRACE attaches the row's name to any failure in this iteration, since EXPECT_EQ alone
    // prints only the two strings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cell quote guard looks at the first character after controls have become spaces. So
        // "\n=1" yields " =1" with no quote, because it then starts with a space.
        EXPECT_EQ(PrintableText(c.text, c.use), c.shown);
    }
}

}  // namespace
