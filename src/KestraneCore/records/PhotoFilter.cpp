/*
 * Tests a photo against rating, label and name in turn, so the costlier text search runs only when
 * the others pass.
 */
#include "records/PhotoFilter.h"

#include "records/NameCollation.h"

namespace kestrane {

bool PhotoFilter::includes(const PhotoItem& photo, const SessionMark& mark) const
{
    if (mark.rating < minimumRating)
        return false;
    if (label && *label != mark.label)
        return false;
    if (query.isEmpty())
        return true;
    return nameContains(photo.name(), query);
}

} // namespace kestrane
