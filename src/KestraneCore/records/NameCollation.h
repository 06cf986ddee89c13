// Finder-like comparison of file and folder names.
//
// Runs of digits compare by numeric value (IMG_9 before IMG_10), letter case is
// secondary to the letters themselves, following the Spanish collation. Uses one
// QCollator per thread, since a QCollator is not thread-safe.
#pragma once

#include <QCollatorSortKey>
#include <QString>

namespace kestrane {

// Negative when a sorts first, positive when last, 0 when the same.
int compareNames(const QString& a, const QString& b);

// The collation key of a name: comparing two keys gives what compareNames()
// gives for the two names, at a fraction of the cost when one name is compared
// many times (sorting).
QCollatorSortKey nameSortKey(const QString& name);

// Case-insensitive substring test after NFC normalisation of both texts.
bool nameContains(const QString& name, const QString& query);

} // namespace kestrane
