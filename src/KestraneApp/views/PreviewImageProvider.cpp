/*
 * Passes the library's held preview image to QML and builds the URL that asks for it. On
 * previewChanged, PreviewSource raises its serial and announces a new URL; requestImage() then
 * ignores the id and reads whatever preview the library holds at that moment.
 */
#include "views/PreviewImageProvider.h"

#include "library/LibraryModel.h"

namespace kestrane::app {

PreviewImageProvider::PreviewImageProvider(LibraryModel& library)
    : QQuickImageProvider(QQuickImageProvider::Image), m_library(&library)
{
}

QImage PreviewImageProvider::requestImage(const QString&, QSize* size, const QSize&)
{
    QImage image;
    if (m_library && m_library->preview())
        image = m_library->preview()->image();
    // The caller may pass no size pointer; a null image reports 0 × 0.
    if (size)
        *size = image.size();
    return image;
}

void PreviewSource::setLibrary(LibraryModel* library)
{
    if (m_library == library)
        return;
    if (m_library)
        disconnect(m_library, nullptr, this, nullptr);
    m_library = library;
    if (m_library)
        connect(m_library, &LibraryModel::previewChanged, this, &PreviewSource::takePreview);
    emit libraryChanged();
    // The new library may already hold a preview, for which no signal will come.
    takePreview();
}

void PreviewSource::takePreview()
{
    ++m_serial;
    m_hasPreview = m_library && m_library->preview();
    emit previewChanged();
}

QString PreviewSource::source() const
{
    if (!m_hasPreview)
        return {};
    return QStringLiteral("image://%1/%2").arg(PreviewImageProvider::providerId, QString::number(m_serial));
}

QSizeF PreviewSource::pixelSize() const
{
    if (!m_library || !m_library->preview())
        return {0, 0};
    return QSizeF(m_library->preview()->image().size());
}

} // namespace kestrane::app
