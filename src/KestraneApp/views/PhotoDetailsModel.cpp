/*
 * Turns the selected photo of a LibraryModel into texts and flags for display. The getters start,
 * directly or through one another, from two private helpers: photo(), which gives a copy of the
 * selected item, and metadata(), which points into the preview the library holds. Error, label,
 * mark and date lookups then go by the item's url, and where a table has no entry the getter gives
 * a default. setLibrary() funnels the library's signals into the one changed signal, so a single
 * notification makes QML read its bound properties again.
 */
#include "views/PhotoDetailsModel.h"

#include "library/LibraryXmpTexts.h"
#include "views/Formatters.h"

namespace kestrane::app {

namespace {

QString extensionOf(const PhotoItem& item)
{
    // The extension comes with its dot, so ".NEF" becomes "NEF". The empty case is kept apart
    // because substr(1) on an empty string throws std::out_of_range.
    const std::string extension = item.url.extension().string();
    return QString::fromStdString(extension.empty() ? extension : extension.substr(1));
}

} // namespace

PhotoDetailsModel::PhotoDetailsModel(QObject* parent) : QObject(parent) {}

void PhotoDetailsModel::setLibrary(LibraryModel* library)
{
    if (m_library == library)
        return;
    // The stored handles may outlive the old library; disconnecting one whose sender is gone does
    // nothing. Without this step a replaced library would go on triggering changed.
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_library = library;
    if (library) {
        // The loop works because these signals all have the same member function type. A getter
        // that reads another part of the library needs that part's signal in this list, or QML
        // keeps showing the old value.
        for (auto signal : {&LibraryModel::selectedIDChanged, &LibraryModel::photosChanged,
                            &LibraryModel::marksChanged, &LibraryModel::metadataErrorsChanged,
                            &LibraryModel::snapshotsChanged, &LibraryModel::captureDatesChanged,
                            &LibraryModel::previewChanged})
            m_connections.append(connect(library, signal, this, &PhotoDetailsModel::changed));
    }
    emit libraryChanged();
    emit changed();
}

std::optional<PhotoItem> PhotoDetailsModel::photo() const
{
    return m_library ? m_library->selectedPhoto() : std::nullopt;
}

const PhotoMetadata* PhotoDetailsModel::metadata() const
{
    // The pointer returned below leads into the library's current preview, so callers use it
    // within one read and don't keep it.
    if (!m_library || !m_library->preview())
        return nullptr;
    return &m_library->preview()->metadata();
}

bool PhotoDetailsModel::hasPhoto() const { return photo().has_value(); }

QString PhotoDetailsModel::fileName() const
{
    const auto item = photo();
    return item ? QString::fromStdString(item->url.filename().string()) : QString();
}

QString PhotoDetailsModel::extensionBadge() const
{
    const auto item = photo();
    return item ? extensionOf(*item).toUpper() : QString();
}

QString PhotoDetailsModel::fileSize() const
{
    const auto item = photo();
    return item ? formatFileSize(item->byteSize) : QString();
}

QString PhotoDetailsModel::metadataError() const
{
    const auto item = photo();
    if (!item)
        return {};
    // A photo can only come from a live library, so m_library needs no check of its own after the
    // test above.
    const auto found = m_library->metadataErrors().find(item->url);
    return found == m_library->metadataErrors().end() ? QString() : found->second;
}

QString PhotoDetailsModel::xmpLabelText() const
{
    const auto item = photo();
    if (!item)
        return {};
    const auto found = m_library->snapshots().find(item->url);
    return found == m_library->snapshots().end() ? QString() : found->second.label;
}

QString PhotoDetailsModel::xmpLabelKnown() const
{
    const QString stored = xmpLabelText();
    if (stored.isEmpty())
        return {};
    // Only the lookup uses the lower-cased text: a stored "ABC" is searched as "abc", while
    // xmpLabelText() keeps the stored spelling.
    const std::optional<SessionLabel> known = sessionLabelFromRawValue(stored.toLower());
    return known ? rawValue(*known) : QString();
}

bool PhotoDetailsModel::sessionOnly() const
{
    const auto item = photo();
    // Without a photo this is false too, so false alone does not mean that a NEF is selected.
    return item && !isNefPhoto(item->url);
}

int PhotoDetailsModel::rating() const
{
    const auto item = photo();
    return item ? m_library->markOf(item->url).rating : 0;
}

QString PhotoDetailsModel::label() const
{
    const auto item = photo();
    // With no photo the result is the raw value of SessionLabel::none, converted in the same way
    // as a real label.
    return rawValue(item ? m_library->markOf(item->url).label : SessionLabel::none);
}

QString PhotoDetailsModel::captureDate() const
{
    const auto item = photo();
    if (!item)
        return {};
    const auto found = m_library->captureDates().find(item->url);
    // A selected photo without a date gets this sentence, while no selection at all gives an empty
    // text.
    if (found == m_library->captureDates().end())
        return QStringLiteral("Sin fecha de captura EXIF");
    return formatUtcDate(found->second);
}

bool PhotoDetailsModel::hasPreview() const { return metadata() != nullptr; }
QString PhotoDetailsModel::camera() const { return metadata() ? metadata()->camera : QString(); }
QString PhotoDetailsModel::lens() const { return metadata() ? metadata()->lens : QString(); }

QString PhotoDetailsModel::exposure() const
{
    const PhotoMetadata* data = metadata();
    // The separator is added even if one of the two parts is empty.
    return data ? data->shutter + QStringLiteral("  ·  ") + data->aperture : QString();
}

QString PhotoDetailsModel::iso() const { return metadata() ? metadata()->iso : QString(); }

QString PhotoDetailsModel::dimensions() const
{
    const PhotoMetadata* data = metadata();
    // These are the metadata's numbers, for example "6000 × 4000"; previewPixels() measures the
    // held image instead, and the two can differ.
    return data ? QString::number(data->width) + QStringLiteral(" × ") + QString::number(data->height) : QString();
}

QString PhotoDetailsModel::previewSource() const
{
    if (!hasPreview())
        return {};
    // hasPreview() has already shown that both the library and its preview exist, so the chain
    // needs no further checks.
    return m_library->preview()->usedFallback() ? QStringLiteral("Vista previa decodificada")
                                                : QStringLiteral("Vista previa incrustada");
}

QString PhotoDetailsModel::previewPixels() const
{
    if (!hasPreview())
        return {};
    const QImage& image = m_library->preview()->image();
    return QString::number(image.width()) + QStringLiteral(" × ") + QString::number(image.height()) +
           QStringLiteral(" píxeles de vista previa");
}

} // namespace kestrane::app
