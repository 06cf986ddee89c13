/*
 * Orders names and searches in them; comparisons and sort keys share one collator setup so that
 * their orders agree, while the search bypasses it.
 */
#include "records/NameCollation.h"

#include <QCollator>
#include <QLocale>

namespace kestrane {

namespace {

const QCollator& nameCollator()
{
    // Built on a thread's first use, then reused by that thread.
    thread_local const QCollator collator = [] {
        QCollator c(QLocale(QLocale::Spanish, QLocale::Spain));
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseSensitive); // case as a tie-break, never left to chance
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator;
}

} // namespace

int compareNames(const QString& a, const QString& b)
{
    return nameCollator().compare(a, b);
}

QCollatorSortKey nameSortKey(const QString& name)
{
    return nameCollator().sortKey(name);
}

bool nameContains(const QString& name, const QString& query)
{
    // An é stored as one code point also matches e plus U+0301; an empty query matches every name.
    return name.normalized(QString::NormalizationForm_C)
        .contains(query.normalized(QString::NormalizationForm_C), Qt::CaseInsensitive);
}

} // namespace kestrane
