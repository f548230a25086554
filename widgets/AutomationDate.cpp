/*
 * Turns date and time text into a day number counted from 30 December 1899, with the time of day
 * as its fraction, and back onto a scale that grows steadily with time. The parser is built once
 * from a locale: it gathers month, weekday and AM/PM words from that locale and from the C locale,
 * and reads from the locale's short and long date formats the order of numeric fields and the
 * separators. Parse tries strict ISO form first, then scans the text into date numbers, at most
 * one time of day, one month name and one AM/PM word, and finally decides which number is day,
 * month or year from how many there are and how they are written.
 */
#include "widgets/AutomationDate.h"

#include <QDate>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Day zero: AutomationDateFromParts counts whole days from it.
const QDate kEpoch(1899, 12, 30);

// A run of ASCII digits: its value, capped at 1,000,000 by readNumber, how many digits were
// written, and where it starts in the trimmed text.
struct NumberToken {
    qint64 value = 0;
    int digits = 0;
    qsizetype start = 0;
    bool joined = false;  // follows the previous date number across one date separator
};

// Years of one or two digits pivot at 30: "29" gives 2029, "30" gives 1930, "5" gives 2005. Longer
// years stand as written.
int ExpandYear(const NumberToken& year) {
    if (year.digits <= 2)
        return static_cast<int>(year.value < 30 ? 2000 + year.value : 1900 + year.value);
    return static_cast<int>(year.value);
}

// Short years always pass, since they are expanded; three or more digits must give 100 to 9999, so
// "0050" and "12345" fail. Clamping first keeps the cast within int.
bool ValidYear(const NumberToken& year) {
    const int y = year.digits <= 2 ? 0 : static_cast<int>(std::min<qint64>(year.value, 100000));
    return year.digits <= 2 || (y >= 100 && y <= 9999);
}

// Locale names such as abbreviated months may end in dots, while the scanner reads letters only,
// so the dots go and the word is lower-cased to match the scanned words.
QString StripDot(QString word) {
    while (word.endsWith(u'.')) word.chop(1);
    return word.toLower();
}

// The checks on positions 4 and 7 skip the regex for text that cannot match. A miss returns
// nullopt so Parse goes on to the general scan rather than failing.
std::optional<double> FromIso(const QString& text) {
    if (text.size() < 10 || text[4] != u'-' || text[7] != u'-') return std::nullopt;
    static const QRegularExpression iso(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?$)"));
    const QRegularExpressionMatch m = iso.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const int year = m.captured(1).toInt(), month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    // Groups that did not take part give empty captures, which toInt reads as 0, so "2024-03-05"
    // alone is midnight.
    const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt();
    double second = m.captured(6).toInt();
    if (m.hasCaptured(7)) second += ("0." + m.captured(7)).toDouble();
    // Years below 100 are refused; QDate rejects impossible days such as 2023-02-29.
    if (year < 100 || !QDate(year, month, day).isValid() || hour > 23 || minute > 59 ||
        second >= 60) {
        return std::nullopt;
    }
    return AutomationDateFromParts(year, month, day, hour, minute, second);
}

}  // namespace

// Before day zero the time is subtracted, so the fraction still counts forward from midnight:
// 1900-01-01 12:00 is 2 + 0.5 = 2.5, while 1899-12-29 06:00 is -1 - 0.25 = -1.25.
double AutomationDateFromParts(int year, int month, int day, int hour, int minute, double second) {
    const qint64 days = kEpoch.daysTo(QDate(year, month, day));
    const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

// Undoes the sign rule of AutomationDateFromParts for negative dates: -1.25 has ceil -1, and -1 -
// (-1.25 + 1) gives -0.75, six hours after the start of the day before day zero. Values from just
// below zero upward already grow with time and are returned unchanged.
double AutomationDateLinearValue(double date) {
    if (date > -5.787037037037037e-6) return date;
    const double day = std::ceil(date);
    return day - (date - day);
}

// Names come from the locale and also from the C locale, so English month and weekday names are
// understood whatever the locale.
AutomationDateParser::AutomationDateParser(const QLocale& locale) {
    for (const QLocale& names : {locale, QLocale::c()}) {
        for (int month = 1; month <= 12; ++month) {
            for (auto format : {QLocale::LongFormat, QLocale::ShortFormat}) {
                m_months.insert(StripDot(names.monthName(month, format)), month);
                m_months.insert(StripDot(names.standaloneMonthName(month, format)), month);
            }
        }
        for (int day = 1; day <= 7; ++day) {
            for (auto format : {QLocale::LongFormat, QLocale::ShortFormat}) {
                m_weekdays.insert(StripDot(names.dayName(day, format)), true);
                m_weekdays.insert(StripDot(names.standaloneDayName(day, format)), true);
            }
        }
        m_amWords.insert(StripDot(names.amText()), true);
        m_pmWords.insert(StripDot(names.pmText()), true);
    }
    // A locale that lacks a name yields an empty entry, which is dropped from the tables.
    m_months.remove(QString());
    m_weekdays.remove(QString());

    // The first positions of d, M and y in the short format give the numeric order: "yyyy-MM-dd"
    // is year-month-day, "dd.MM.yyyy" day-month-year, and "M/d/yy" or a format without M
    // month-day-year.
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype d = shortFormat.indexOf(u'd'), mo = shortFormat.indexOf(u'M');
    const qsizetype y = shortFormat.indexOf(u'y');
    if (y >= 0 && y < mo && y < d) {
        m_numericOrder = Order::YearMonthDay;
    } else if (d >= 0 && d < mo) {
        m_numericOrder = Order::DayMonthYear;
    } else {
        m_numericOrder = Order::MonthDayYear;
    }
    const QString longFormat = locale.dateFormat(QLocale::LongFormat);
    const qsizetype longDay = longFormat.indexOf(u'd'), longYear = longFormat.indexOf(u'y');
    // Used to decide between two numbers next to a month name when neither looks like a year.
    m_yearBeforeDayWithName = longYear >= 0 && longDay >= 0 && longYear < longDay;
    // Every punctuation character of either format is skipped while scanning; quotes are left out
    // because they only quote literal text in a format.
    for (const QString& format : {shortFormat, longFormat}) {
        for (QChar c : format) {
            if (!c.isLetter() && !c.isSpace() && c != u'\'' && !m_dateSeparators.contains(c)) {
                m_dateSeparators += c;
            }
        }
    }
    // Only these characters make two numbers joined: "1/5" is joined, "1 5" is not.
    m_numericSeparators = QStringLiteral("/-.");
    for (QChar c : shortFormat) {
        if (!c.isLetter() && !c.isSpace() && c != u'\'' && !m_numericSeparators.contains(c)) {
            m_numericSeparators += c;
        }
    }
}

std::optional<double> AutomationDateParser::Parse(const QString& input) const {
    // Trimmed first so the ISO form and the joined test see the text without surrounding space.
    const QString text = input.trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (auto iso = FromIso(text)) return iso;

    std::vector<NumberToken> dateNumbers;
    std::vector<NumberToken> timeNumbers;  // hour, minute, second
    double secondFraction = 0;
    int month = 0;
    bool am = false, pm = false;
    std::optional<NumberToken> loneHour;  // "10 PM"

    qsizetype pos = 0;
    // Reads ASCII digits only; the cap keeps a long run from overflowing while digits still counts
    // every digit written.
    auto readNumber = [&](NumberToken* out) {
        const qsizetype start = pos;
        qint64 value = 0;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
            value = std::min<qint64>(value * 10 + (text[pos].unicode() - u'0'), 1'000'000);
            ++pos;
        }
        *out = {value, static_cast<int>(pos - start), start, false};
        return pos > start;
    };

    while (pos < text.size()) {
        const QChar c = text[pos];
        if (c.isSpace() || c == u',' || c == u'/' || c == u'-' || c == u'.' ||
            m_dateSeparators.contains(c)) {
            ++pos;
        } else if (c.isDigit()) {
            // QChar::isDigit also accepts digits of other scripts, which readNumber would not
            // consume, so the loop would never move past them.
            if (c.unicode() > u'9') return std::nullopt;  // digits of other scripts
            NumberToken number;
            readNumber(&number);
            // A number followed by a colon starts the time of day: "10:30:15" gives hour 10,
            // minute 30 and second 15, each part after the hour at most two digits.
            if (pos < text.size() && text[pos] == u':') {
                if (!timeNumbers.empty()) return std::nullopt;  // a second time of day
                timeNumbers.push_back(number);
                while (timeNumbers.size() < 3 && pos + 1 < text.size() && text[pos] == u':' &&
                       text[pos + 1].isDigit()) {
                    ++pos;
                    NumberToken part;
                    readNumber(&part);
                    if (part.digits > 2) return std::nullopt;
                    timeNumbers.push_back(part);
                }
                // A colon left over, as in "1:2:3:4" or a trailing "10:", refuses the text.
                if (pos < text.size() && text[pos] == u':') return std::nullopt;
                // A fraction is read only after seconds: "10:30:15.250" adds 0.250 seconds, taken
                // from the digits as written, not from the capped value.
                if (timeNumbers.size() == 3 && pos + 1 < text.size() && text[pos] == u'.' &&
                    text[pos + 1].isDigit()) {
                    const qsizetype start = ++pos;
                    NumberToken fraction;
                    readNumber(&fraction);
                    secondFraction = ("0." + text.mid(start, pos - start)).toDouble();
                }
            } else {
                // Three date numbers and an hour at most; more is an address, not a date.
                if (dateNumbers.size() == 4) return std::nullopt;
                // Joined only when exactly one numeric separator lies between this number and the
                // previous one.
                if (!dateNumbers.empty()) {
                    const NumberToken& previous = dateNumbers.back();
                    number.joined = number.start == previous.start + previous.digits + 1 &&
                                    m_numericSeparators.contains(text[number.start - 1]);
                }
                dateNumbers.push_back(number);
            }
        } else if (c.isLetter()) {
            const qsizetype start = pos;
            while (pos < text.size() && text[pos].isLetter()) ++pos;
            const QString word = text.mid(start, pos - start).toLower();
            // Only one AM/PM word is allowed. With no time of day read yet, the last date number
            // becomes the hour, as in "10 PM".
            if (m_amWords.contains(word) || m_pmWords.contains(word)) {
                if (am || pm) return std::nullopt;
                (m_amWords.contains(word) ? am : pm) = true;
                if (timeNumbers.empty()) {
                    if (dateNumbers.empty()) return std::nullopt;
                    loneHour = dateNumbers.back();
                    dateNumbers.pop_back();
                }
            } else if (auto found = m_months.constFind(word); found != m_months.cend()) {
                // A second month name refuses the text; weekday names are accepted and otherwise
                // ignored, and any other word refuses it.
                if (month != 0) return std::nullopt;
                month = found.value();
            } else if (!m_weekdays.contains(word)) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }

    int hour = 0, minute = 0, second = 0;
    if (loneHour) {
        hour = static_cast<int>(loneHour->value);
    } else if (!timeNumbers.empty()) {
        hour = static_cast<int>(timeNumbers[0].value);
        minute = timeNumbers.size() > 1 ? static_cast<int>(timeNumbers[1].value) : 0;
        second = timeNumbers.size() > 2 ? static_cast<int>(timeNumbers[2].value) : 0;
    }
    // 12 AM becomes 0, 12 PM stays 12, 1 PM becomes 13; an hour of 0 or above 12 with an AM/PM
    // word is refused.
    if (am || pm) {
        if (hour < 1 || hour > 12) return std::nullopt;
        hour = (hour % 12) + (pm ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

    // Without a time the hour, minute and second stay 0, which is midnight.
    const bool hasTime = loneHour || !timeNumbers.empty();
    int year = 0, day = 0;
    const auto currentYear = [] { return QDate::currentDate().year(); };
    // More than two digits or a value above 31 cannot be a day.
    auto isYearLike = [](const NumberToken& n) { return n.digits > 2 || n.value > 31; };
    const size_t count = dateNumbers.size();
    if (month != 0) {
        // A single number beside a month name is a year if it looks like one ("March 2024" is 1
        // March 2024), else a day in the current year ("5 March").
        if (count == 1) {
            if (isYearLike(dateNumbers[0])) {
                if (!ValidYear(dateNumbers[0])) return std::nullopt;
                year = ExpandYear(dateNumbers[0]);
                day = 1;
            } else {
                day = static_cast<int>(dateNumbers[0].value);
                year = currentYear();
            }
        } else if (count == 2) {
            // When exactly one of the two numbers looks like a year it decides; otherwise the long
            // format's order does, so "5 March 24" in a locale putting the year first reads 2005,
            // day 24.
            bool yearFirst = m_yearBeforeDayWithName;
            if (isYearLike(dateNumbers[0]) != isYearLike(dateNumbers[1])) {
                yearFirst = isYearLike(dateNumbers[0]);
            }
            const NumberToken& y = dateNumbers[yearFirst ? 0 : 1];
            if (!ValidYear(y)) return std::nullopt;
            year = ExpandYear(y);
            day = static_cast<int>(dateNumbers[yearFirst ? 1 : 0].value);
        } else {
            return std::nullopt;
        }
    } else if (count >= 2 && !std::all_of(dateNumbers.begin() + 1, dateNumbers.end(),
                                          [](const NumberToken& n) { return n.joined; })) {
        return std::nullopt;  // "1,5" or "3 4" are no dates without a month name
    } else if (count == 3) {
        // A first number of more than two digits forces year-month-day. In a day-month-year locale
        // "5/3/24" picks day 5, month 3 and year 2024.
        Order order = m_numericOrder;
        if (dateNumbers[0].digits > 2) order = Order::YearMonthDay;
        const int y = order == Order::YearMonthDay ? 0 : 2;
        const int m = order == Order::MonthDayYear ? 0 : 1;
        const int d = order == Order::DayMonthYear ? 0 : (order == Order::MonthDayYear ? 1 : 2);
        if (!ValidYear(dateNumbers[y]) || dateNumbers[m].digits > 2 || dateNumbers[d].digits > 2) {
            return std::nullopt;
        }
        year = ExpandYear(dateNumbers[y]);
        month = static_cast<int>(dateNumbers[m].value);
        day = static_cast<int>(dateNumbers[d].value);
    } else if (count == 2) {
        if (dateNumbers[0].digits > 2 || dateNumbers[1].digits > 2) {
            // Month and year: "1/2024" or "2024/1".
            const bool yearFirst = dateNumbers[0].digits > 2;
            const NumberToken& y = dateNumbers[yearFirst ? 0 : 1];
            const NumberToken& m = dateNumbers[yearFirst ? 1 : 0];
            if (!ValidYear(y) || m.digits > 2) return std::nullopt;
            year = ExpandYear(y);
            month = static_cast<int>(m.value);
            day = 1;
        } else {
            // Two short numbers are day and month in the current year; only day-month-year locales
            // put the day first, so "5/3" is 5 March there and 3 May elsewhere.
            const bool dayFirst = m_numericOrder == Order::DayMonthYear;
            day = static_cast<int>(dateNumbers[dayFirst ? 0 : 1].value);
            month = static_cast<int>(dateNumbers[dayFirst ? 1 : 0].value);
            year = currentYear();
        }
    } else if (count == 0 && hasTime) {
        // A time alone lands on day zero and yields just the fraction: "18:00" gives 0.75.
        return AutomationDateFromParts(1899, 12, 30, hour, minute, second + secondFraction);
    } else {
        // A single number without a month name, four numbers, or no numbers and no time are
        // refused.
        return std::nullopt;
    }
    // Catches month 13, 31 April, 29 February outside leap years, and day 0.
    if (!QDate(year, month, day).isValid()) return std::nullopt;
    return AutomationDateFromParts(year, month, day, hour, minute, second + secondFraction);
}
