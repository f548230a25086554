#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <optional>

// Automation dates: days since 30 December 1899, the fraction being the time of day. Before
// that day the integer part counts back while the fraction still counts forward, so -1.25 is
// 29 December 1899, 06:00.
double AutomationDateFromParts(int year, int month, int day, int hour, int minute, double second);

// A value that orders automation dates on one line: the date itself from day 0 on, the day
// with its time folded the right way round before it.
double AutomationDateLinearValue(double date);

// Turns a date or time text into an automation date, or tells that the text is no date.
// Accepts ISO 8601 ("2024-01-15", "2024-01-15T10:30:00.5") and the locale's short and long
// date and time forms, in the locale's order of day, month and year: "1/15/2024", "15.01.24",
// "Monday, January 15, 2024", "15. Januar 2024 10:30", "10:30 PM". A time alone falls on
// day 0; a date without a year takes the current year; two-digit years 00-29 are 2000-2029.
class AutomationDateParser {
public:
    explicit AutomationDateParser(const QLocale& locale = QLocale());

    std::optional<double> Parse(const QString& text) const;

private:
    enum class Order { DayMonthYear, MonthDayYear, YearMonthDay };

    QHash<QString, int> m_months;  // lower-case name or abbreviation -> 1..12
    QHash<QString, bool> m_weekdays;
    QHash<QString, bool> m_amWords;
    QHash<QString, bool> m_pmWords;
    QString m_dateSeparators;     // may stand anywhere between the parts
    QString m_numericSeparators;  // join the numbers of a date written without month name
    Order m_numericOrder = Order::MonthDayYear;
    bool m_yearBeforeDayWithName = false;
};
