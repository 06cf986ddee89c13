/*
 * Maps sort keys to their titles and back.
 */
#include "library/PhotoOrder.h"

namespace kestrane::app {

QString rawValue(PhotoOrder order)
{
    switch (order) {
    case PhotoOrder::captureDate: return QStringLiteral("Fecha de captura");
    case PhotoOrder::name: return QStringLiteral("Nombre");
    case PhotoOrder::creationDate: return QStringLiteral("Fecha de creación");
    case PhotoOrder::size: return QStringLiteral("Tamaño");
    }
    // Reached just for a value outside the enumeration, which yields a null string.
    return {};
}

std::optional<PhotoOrder> photoOrderFromRawValue(const QString& text)
{
    // Searching through rawValue() keeps both directions in step; the match is exact, including
    // case and accents.
    for (PhotoOrder order : allPhotoOrders)
        if (rawValue(order) == text)
            return order;
    return std::nullopt;
}

} // namespace kestrane::app
