/*
 * Turns the distance between two dates into a phrase by taking the first matching row of an
 * ascending table, then looks the phrase up and fills in its number.
 */
#include "foundation/VTLRuntimeDates.h"

#include "foundation/VTLResources.h"

#include <cmath>

QString VTLDateTimeAgoString(const QDateTime& date, const QDateTime& now)
{
    // The absolute value makes future dates read like past ones; an invalid date gives a distance
    // of 0 and so "just now".
    const double d = std::fabs(double(date.msecsTo(now)) / 1000.0);
    const double m = d / 60.0;
    struct Row
    {
        bool matches;
        const char* key;
        double number;  // < 0: no number
    };
    // Order matters, as each limit relies on the rows above. 90 minutes gives "an hour ago"; 3
    // hours is 10800 seconds, and 10800 / 3600 gives 3.
    const Row rows[] = {
        {d < 5, "just now", -1},
        {d < 60, "%d seconds ago", d},
        {d < 120, "a minute ago", -1},
        {m < 60, "%d minutes ago", m},
        {m < 120, "an hour ago", -1},
        {m < 1440, "%d hours ago", d / 3600},
        {m < 2880, "yesterday", -1},
        {m < 10080, "%d days ago", d / 86400},
        {m < 20160, "last week", -1},
        {m < 44640, "%d weeks ago", d / 604800},
        {m < 87840, "last month", -1},
        {m < 525960, "%d months ago", d / 2592000},
        {m < 1052640, "last year", -1},
        {true, "%d years ago", d / 31536000},
    };
    for (const Row& row : rows) {
        if (!row.matches)
            continue;
        const QString text = VTLLocalizedString(QString::fromLatin1(row.key), QStringLiteral("DateLocalizable"));
        if (row.number < 0)
            return text;
        return VTLStringWithFormat(text, {qlonglong(std::trunc(row.number))});
    }
    return QString();
}
