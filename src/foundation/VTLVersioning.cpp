#include "foundation/VTLVersioning.h"

#include <QCollator>
#include <QMutex>

namespace {

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Literal comparison in which runs of decimal digits compare by their value.
int numericCompare(const QString& a, const QString& b)
{
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a.at(i)) && isDigit(b.at(j))) {
            int ie = i, je = j;
            while (ie < a.size() && isDigit(a.at(ie)))
                ++ie;
            while (je < b.size() && isDigit(b.at(je)))
                ++je;
            // Strip leading zeros, then the longer number is the larger.
            int is = i, js = j;
            while (is < ie - 1 && a.at(is) == QLatin1Char('0'))
                ++is;
            while (js < je - 1 && b.at(js) == QLatin1Char('0'))
                ++js;
            if (ie - is != je - js)
                return (ie - is) < (je - js) ? -1 : 1;
            const int c = QStringRef(&a, is, ie - is).compare(QStringRef(&b, js, je - js));
            if (c != 0)
                return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

int VTLVersioningCompareStandardizedVersions(const QString& a, const QString& b)
{
    if (a.isNull() && b.isNull())
        return 0;
    if (a.isNull())
        return -1;
    if (b.isNull())
        return 1;
    return numericCompare(a, b);
}

namespace {

// Splits a name into runs of decimal digits and runs of other characters.
QStringList runs(const QString& s)
{
    QStringList parts;
    for (int i = 0; i < s.size();) {
        const bool digits = isDigit(s.at(i));
        int j = i;
        while (j < s.size() && isDigit(s.at(j)) == digits)
            ++j;
        parts.append(s.mid(i, j - i));
        i = j;
    }
    return parts;
}

} // namespace

const std::function<int(const QString&, const QString&)>& VTLComparatorHelpersFinderLikeNameComparator()
{
    static const std::function<int(const QString&, const QString&)> comparator = [](const QString& a,
                                                                                     const QString& b) {
        // QCollator is not safe to share between threads: one per thread.
        thread_local QCollator collator = [] {
            QCollator c{QLocale()};
            c.setCaseSensitivity(Qt::CaseInsensitive);
            return c;
        }();
        // Width-insensitive: compatibility forms (full-width letters and digits) fold.
        const QStringList ra = runs(a.normalized(QString::NormalizationForm_KC));
        const QStringList rb = runs(b.normalized(QString::NormalizationForm_KC));
        for (int i = 0; i < ra.size() && i < rb.size(); ++i) {
            const bool digitsA = isDigit(ra.at(i).at(0));
            const bool digitsB = isDigit(rb.at(i).at(0));
            int c = 0;
            if (digitsA && digitsB)
                c = numericCompare(ra.at(i), rb.at(i));
            else if (digitsA != digitsB)
                c = digitsA ? -1 : 1;  // numbers sort before letters
            else
                c = collator.compare(ra.at(i), rb.at(i));
            if (c != 0)
                return c < 0 ? -1 : 1;
        }
        if (ra.size() != rb.size())
            return ra.size() < rb.size() ? -1 : 1;
        // Forced ordering: names that compare equal above still get a fixed order.
        const int literal = QString::compare(a, b);
        return literal < 0 ? -1 : literal > 0 ? 1 : 0;
    };
    return comparator;
}
