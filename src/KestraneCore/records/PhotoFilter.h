// PhotoFilter: the rating, label and name filter of the visible photos.
#pragma once

#include "records/PhotoItem.h"
#include "records/SessionMark.h"

#include <optional>

namespace kestrane {

struct PhotoFilter {
    int minimumRating = 0;
    std::optional<SessionLabel> label; // absent: any label
    QString query;                     // empty: no name filter; used untrimmed

    bool includes(const PhotoItem& photo, const SessionMark& mark) const;

    bool operator==(const PhotoFilter&) const = default;
};

} // namespace kestrane
