/*
 * Presents the selected photo of a LibraryModel as texts and values ready to show. Nothing is
 * cached: each getter asks the library again, and setLibrary joins the library's signals into one
 * changed signal that tells views to read anew. File facts, marks, label and capture date go
 * through photo() and are mostly looked up by the photo's url. Camera data and preview facts go
 * through metadata() and need a loaded preview. Without a library, getters fall back to empty or
 * neutral values.
 */
#include "views/InspectorModel.h"

#include "views/Formatters.h"

namespace kestrane::app {

namespace {

QString extensionOf(const PhotoItem& item)
{
    const std::string extension = item.url.extension().string();
    // The extension comes with its dot, so ".NEF" gives "NEF". The empty case is split off because
    // substr(1) on an empty string throws.
    return QString::fromStdString(extension.empty() ? extension : extension.substr(1));
}

} // namespace

InspectorModel::InspectorModel(QObject* parent) : QObject(parent) {}

void InspectorModel::setLibrary(LibraryModel* library)
{
    // Setting the same library again must not connect a second time, or each library signal would
    // be relayed twice.
    if (m_library == library)
        return;
    // Without this, the previous library would go on triggering changed while the getters already
    // read the new one.
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_library = library;
    if (library) {
        // The signals share one signature, which the braced list needs to have a single type. Each
        // is connected straight to the changed signal, with no slot between. A getter that starts
        // to use other library data needs that data's signal added here.
        for (auto signal : {&LibraryModel::selectedIDChanged, &LibraryModel::photosChanged,
                            &LibraryModel::marksChanged, &LibraryModel::metadataErrorsChanged,
                            &LibraryModel::snapshotsChanged, &LibraryModel::captureDatesChanged,
                            &LibraryModel::previewChanged})
            m_connections.append(connect(library, signal, this, &InspectorModel::changed));
    }
    // Sent after m_library is set, so that handlers read the new library; also sent for null,
    // which lets views clear themselves.
    emit libraryChanged();
    emit changed();
}

std::optional<PhotoItem> InspectorModel::photo() const
{
    return m_library ? m_library->selectedPhoto() : std::nullopt;
}

// Returns a pointer into the current preview, or null when there is none. Use it at once and do
// not keep it, since it is only good while that preview lives. A photo can be selected while this
// is still null.
const PhotoMetadata* InspectorModel::metadata() const
{
    if (!m_library || !m_library->preview())
        return nullptr;
    return &m_library->preview()->metadata();
}

bool InspectorModel::hasPhoto() const { return photo().has_value(); }

QString InspectorModel::fileName() const
{
    const auto item = photo();
    return item ? QString::fromStdString(item->url.filename().string()) : QString();
}

QString InspectorModel::extensionBadge() const
{
    const auto item = photo();
    return item ? extensionOf(*item).toUpper() : QString();
}

QString InspectorModel::fileSize() const
{
    const auto item = photo();
    return item ? formatFileSize(item->byteSize) : QString();
}

QString InspectorModel::metadataError() const
{
    const auto item = photo();
    if (!item)
        return {};
    // No check of m_library is needed here: photo() has a value only when a library is set. The
    // other getters that test the photo first rely on the same rule.
    const auto found = m_library->metadataErrors().find(item->url);
    return found == m_library->metadataErrors().end() ? QString() : found->second;
}

QString InspectorModel::xmpLabelText() const
{
    const auto item = photo();
    if (!item)
        return {};
    const auto found = m_library->snapshots().find(item->url);
    // The label exactly as the snapshot holds it, including one that xmpLabelKnown does not
    // recognise.
    return found == m_library->snapshots().end() ? QString() : found->second.label;
}

QString InspectorModel::xmpLabelKnown() const
{
    const QString stored = xmpLabelText();
    if (stored.isEmpty())
        return {};
    // Lower case makes the match ignore capitals. The answer is the session label's own raw value,
    // not the stored spelling, and is empty for an unknown label.
    const std::optional<SessionLabel> known = sessionLabelFromRawValue(stored.toLower());
    return known ? rawValue(*known) : QString();
}

bool InspectorModel::sessionOnly() const
{
    const auto item = photo();
    // True for a photo whose extension is not "nef" in either case: "a.NEF" gives false, "a.jpg"
    // and a name without extension give true. No photo gives false.
    return item && extensionOf(*item).toLower() != QLatin1String("nef");
}

int InspectorModel::rating() const
{
    const auto item = photo();
    return item ? m_library->markOf(item->url).rating : 0;
}

QString InspectorModel::label() const
{
    const auto item = photo();
    // Without a photo this gives the raw value of SessionLabel::none, the same as for a photo
    // marked with no label.
    return rawValue(item ? m_library->markOf(item->url).label : SessionLabel::none);
}

QString InspectorModel::captureDate() const
{
    const auto item = photo();
    if (!item)
        return {};
    const auto found = m_library->captureDates().find(item->url);
    // A photo without a known date gets a fixed text, so an empty string here means that no photo
    // is selected.
    if (found == m_library->captureDates().end())
        return QStringLiteral("Sin fecha de captura EXIF");
    return formatUtcDate(found->second);
}

bool InspectorModel::hasPreview() const { return metadata() != nullptr; }
QString InspectorModel::camera() const { return metadata() ? metadata()->camera : QString(); }
QString InspectorModel::lens() const { return metadata() ? metadata()->lens : QString(); }

QString InspectorModel::exposure() const
{
    const PhotoMetadata* data = metadata();
    return data ? data->shutter + QStringLiteral("  ·  ") + data->aperture : QString();
}

QString InspectorModel::iso() const { return metadata() ? metadata()->iso : QString(); }

QString InspectorModel::dimensions() const
{
    const PhotoMetadata* data = metadata();
    // The size recorded in the metadata, which need not match the pixels counted by previewPixels.
    return data ? QString::number(data->width) + QStringLiteral(" × ") + QString::number(data->height) : QString();
}

QString InspectorModel::previewSource() const
{
    // hasPreview() covers both the library and its preview, so the line below can use them without
    // further checks.
    if (!hasPreview())
        return {};
    return m_library->preview()->usedFallback() ? QStringLiteral("Vista previa decodificada")
                                                : QStringLiteral("Vista previa incrustada");
}

QString InspectorModel::previewPixels() const
{
    if (!hasPreview())
        return {};
    // Measures the preview image itself rather than reading the metadata.
    const QImage& image = m_library->preview()->image();
    return QString::number(image.width()) + QStringLiteral(" × ") + QString::number(image.height()) +
           QStringLiteral(" píxeles de vista previa");
}

} // namespace kestrane::app
