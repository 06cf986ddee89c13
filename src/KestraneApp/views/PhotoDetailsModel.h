// PhotoDetailsModel: the details pane's view of the selected photo, read from the LibraryModel's typed
// tables (marks, sidecar snapshots, XMP errors, capture dates, the held large preview) and handed
// to QML as finished texts. It keeps nothing of its own: every property is computed on read and
// `changed` is emitted whenever one of the model properties it reads notifies.
//
// Main thread only. Without a library, or with no photo selected, `hasPhoto` is false and every
// text is empty.
#pragma once

#include "library/LibraryModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kestrane::app {

class PhotoDetailsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(kestrane::app::LibraryModel* library READ library WRITE setLibrary NOTIFY libraryChanged)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(QString extensionBadge READ extensionBadge NOTIFY changed) // upper-cased extension
    Q_PROPERTY(QString fileSize READ fileSize NOTIFY changed)
    Q_PROPERTY(QString metadataError READ metadataError NOTIFY changed)   // "" without a problem
    // The sidecar's label text as stored ("" when absent or empty), and the SessionLabel raw value it
    // names once lower-cased ("" when it names none: the view then shows the text unchanged).
    Q_PROPERTY(QString xmpLabelText READ xmpLabelText NOTIFY changed)
    Q_PROPERTY(QString xmpLabelKnown READ xmpLabelKnown NOTIFY changed)
    Q_PROPERTY(bool sessionOnly READ sessionOnly NOTIFY changed)          // not a NEF: marks stay in the session
    Q_PROPERTY(int rating READ rating NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)                   // SessionLabel raw value
    Q_PROPERTY(QString captureDate READ captureDate NOTIFY changed)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QString camera READ camera NOTIFY changed)
    Q_PROPERTY(QString lens READ lens NOTIFY changed)
    Q_PROPERTY(QString exposure READ exposure NOTIFY changed)
    Q_PROPERTY(QString iso READ iso NOTIFY changed)
    Q_PROPERTY(QString dimensions READ dimensions NOTIFY changed)
    Q_PROPERTY(QString previewSource READ previewSource NOTIFY changed)
    Q_PROPERTY(QString previewPixels READ previewPixels NOTIFY changed)

public:
    explicit PhotoDetailsModel(QObject* parent = nullptr);

    LibraryModel* library() const { return m_library; }
    void setLibrary(LibraryModel* library);

    bool hasPhoto() const;
    QString fileName() const;
    QString extensionBadge() const;
    QString fileSize() const;
    QString metadataError() const;
    QString xmpLabelText() const;
    QString xmpLabelKnown() const;
    bool sessionOnly() const;
    int rating() const;
    QString label() const;
    QString captureDate() const;
    bool hasPreview() const;
    QString camera() const;
    QString lens() const;
    QString exposure() const;
    QString iso() const;
    QString dimensions() const;
    QString previewSource() const;
    QString previewPixels() const;

signals:
    void libraryChanged();
    void changed();

private:
    std::optional<PhotoItem> photo() const;
    const PhotoMetadata* metadata() const;

    QPointer<LibraryModel> m_library;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace kestrane::app
