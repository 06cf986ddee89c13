// The texts that several views show the same way: file sizes, capture and file dates (always in
// UTC: capture times are the camera's wall clock stored as UTC), and the zoom read-out. Pure
// functions, plus `ViewFormat`, the QML singleton that exposes them to the views.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace kestrane::app {

// A byte count in decimal units (1 KB = 1000 bytes), the way file browsers show file sizes: whole
// bytes and KB, one decimal for MB, two from GB on, trailing zeros dropped, the Spanish decimal
// comma, digits never grouped; 0 reads "Cero KB".
QString formatFileSize(std::int64_t bytes);
// "dd/MM/yyyy HH:mm:ss" of an instant (seconds since 1970) in UTC.
QString formatUtcDate(double secondsSince1970);
// "Ajustar a la ventana" for zoom 0; else the truncated percentage and
// "% de los píxeles de la vista previa".
QString formatZoomReadout(double zoom);

class ViewFormat final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString fileSize(qint64 bytes) const { return formatFileSize(bytes); }
    Q_INVOKABLE QString utcDate(double secondsSince1970) const { return formatUtcDate(secondsSince1970); }
    Q_INVOKABLE QString zoomReadout(double zoom) const { return formatZoomReadout(zoom); }
};

} // namespace kestrane::app
