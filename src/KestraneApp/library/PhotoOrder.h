// PhotoOrder: the four sort keys of the visible photos. The raw values are also the titles shown
// in the order picker.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kestrane::app {

enum class PhotoOrder { captureDate, name, creationDate, size };

inline constexpr std::array<PhotoOrder, 4> allPhotoOrders = {PhotoOrder::captureDate, PhotoOrder::name,
                                                             PhotoOrder::creationDate, PhotoOrder::size};

QString rawValue(PhotoOrder order);
// Exactly the four titles; any other text gives nothing.
std::optional<PhotoOrder> photoOrderFromRawValue(const QString& text);

} // namespace kestrane::app
