// PreviewImageProvider: hands the library model's current large preview to QML
// ("image://preview/<serial>"), and PreviewSource, the QML element that gives the canvas that
// source and the preview's pixel size.
//
// The preview is already decoded (the model loads it through the preview service), so the provider
// only passes the shared QImage on: it is a synchronous provider, called on the main thread by an
// `Image { asynchronous: false; cache: false }`, and reads the model there. The serial in the
// source grows with every change of the model's preview, so that the Image asks again; any serial
// gives the model's preview of the moment. With no model or no preview it returns a null image.
// Main thread only.
#pragma once

#include "library/LibraryModel.h"

#include <QPointer>
#include <QQuickImageProvider>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace kestrane::app {


class PreviewImageProvider final : public QQuickImageProvider {
public:
    static inline const QString providerId = QStringLiteral("preview");

    explicit PreviewImageProvider(LibraryModel& library);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    QPointer<LibraryModel> m_library;
};

class PreviewSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrane::app::LibraryModel* library READ library WRITE setLibrary NOTIFY libraryChanged)
    Q_PROPERTY(QString source READ source NOTIFY previewChanged)
    Q_PROPERTY(QSizeF pixelSize READ pixelSize NOTIFY previewChanged)

public:
    using QObject::QObject;
    LibraryModel* library() const { return m_library; }
    void setLibrary(LibraryModel* library);
    QString source() const;
    QSizeF pixelSize() const;

signals:
    void libraryChanged();
    void previewChanged();

private:
    void takePreview();

    QPointer<LibraryModel> m_library;
    int m_serial = 0;
    bool m_hasPreview = false;
};

} // namespace kestrane::app
