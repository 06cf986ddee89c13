// FocusOverlay: the focus-peaking layer of the large preview and the text of its legend.
//
// While the model's focus switch is on and the item is `active` (the image view is on screen), it
// runs one analysis (FocusPeaking::mask) of the preview that was shown when it started, keyed by
// the displayed photo's path, the image's pixel width, the switch and the sensitivity: a change of
// that key cancels the running analysis and starts a new one; zoom, pan and resizing never do, the
// item only scales the mask it has. The mask is tinted here (cyan with `focusBlue`, else green)
// and drawn stretched over the item without interpolation, so each mask pixel is a hard block.
//
// Main thread only; the analysis itself runs on the focus pool. A cancelled or outdated analysis
// never installs its mask or its error; a failed one leaves no overlay and its message in
// `legend` until the next start.
#pragma once

#include "library/LibraryModel.h"

#include "focus/FocusPeaking.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <stop_token>

namespace kestrane::app {

class FocusOverlay : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrane::app::LibraryModel* library READ library WRITE setLibrary NOTIFY libraryChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool hasMask READ hasMask NOTIFY stateChanged)
    Q_PROPERTY(QString analysisError READ analysisError NOTIFY stateChanged)
    Q_PROPERTY(QString legend READ legend NOTIFY stateChanged)
    Q_PROPERTY(int analysesStarted READ analysesStarted NOTIFY stateChanged)

public:
    static inline const QString legendReady = QStringLiteral("Enfoque • bordes con contraste en la vista previa");
    static inline const QString legendRunning = QStringLiteral("Analizando el contraste…");

    explicit FocusOverlay(QQuickItem* parent = nullptr);
    ~FocusOverlay() override;

    LibraryModel* library() const { return m_library; }
    void setLibrary(LibraryModel* library);
    bool active() const { return m_active; }
    void setActive(bool active);
    bool hasMask() const { return m_mask != nullptr; }
    QString analysisError() const { return m_error.value_or(QString()); }
    QString legend() const;
    int analysesStarted() const { return m_analysesStarted; }
    // The tinted overlay as drawn (tests look at its pixels).
    const QImage& tintedMask() const { return m_tinted; }

    // The key that restarts the analysis (empty while inactive).
    QString analysisKey() const;

signals:
    void libraryChanged();
    void activeChanged();
    void stateChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    void refresh();
    void applyKey();
    void start();
    void stop();
    void retint();

    QPointer<LibraryModel> m_library;
    bool m_active = true;
    QString m_key;
    std::optional<std::stop_source> m_job;
    SharedFocusMask m_mask;
    std::optional<QString> m_error;
    QImage m_tinted;
    bool m_textureDirty = false;
    bool m_refreshQueued = false;
    int m_analysesStarted = 0;
};

} // namespace kestrane::app
