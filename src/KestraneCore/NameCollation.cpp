/*
 * Compares names in Spanish order, digits by value, and searches them ignoring case but not
 * accents.
 */
#include "NameCollation.h"

#include <QCollator>
#include <QLocale>

namespace kestrane {

int compareNames(const QString& a, const QString& b)
{
    // Built once per thread, so calls need no lock.
    thread_local const QCollator collator = [] {
        QCollator c(QLocale(QLocale::Spanish, QLocale::Spain));
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseSensitive); // case as a tie-break, never left to chance
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator.compare(a, b);
}

bool nameContains(const QString& name, const QString& query)
{
    // Composing both sides lets "é" match "e" plus a combining accent.
    return name.normalized(QString::NormalizationForm_C)
        .contains(query.normalized(QString::NormalizationForm_C), Qt::CaseInsensitive);
}

} // namespace kestrane
