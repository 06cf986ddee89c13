/*
 * Runs a focus analysis of the library's preview, tints the resulting mask and draws it through
 * the scene graph. Model signals and activation lead to refresh(), which queues one applyKey();
 * when the key differs from the last one, that stops the old job and may start another. A finished
 * job stores a mask or an error, retint() builds the coloured image, and updatePaintNode() turns
 * it into a texture. A change of tint alone skips the analysis.
 */
#include "views/FocusOverlay.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <charconv>

namespace kestrane::app {

namespace {

// std::to_chars writes the shortest text that reads back as the same double, so different
// sensitivities give different keys. Whole numbers gain ".0" (2 becomes "2.0"), while the search
// for e and n leaves 1e+30, inf and nan as they are.
QString shortestDecimal(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

} // namespace

FocusOverlay::FocusOverlay(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    // The overlay takes no clicks: dragging pans through it.
    setAcceptedMouseButtons(Qt::NoButton);
}

FocusOverlay::~FocusOverlay() { stop(); }

void FocusOverlay::setLibrary(LibraryModel* library)
{
    if (m_library == library)
        return;
    if (m_library)
        disconnect(m_library, nullptr, this, nullptr);
    m_library = library;
    if (m_library) {
        for (auto signal : {&LibraryModel::previewChanged, &LibraryModel::displayedIDChanged,
                            &LibraryModel::focusEnabledChanged, &LibraryModel::focusSensitivityChanged})
            connect(m_library, signal, this, &FocusOverlay::refresh);
        connect(m_library, &LibraryModel::focusBlueChanged, this, &FocusOverlay::retint);
    }
    emit libraryChanged();
    refresh();
}

void FocusOverlay::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    if (!m_active) {
        // Leaving the screen cancels the job; coming back analyses again.
        stop();
        // If the item goes inactive and active again before the queued applyKey() runs, an
        // unchanged key would leave the cancelled analysis stopped.
        m_key.clear();
    }
    refresh();
}

QString FocusOverlay::analysisKey() const
{
    if (!m_library || !m_active)
        return {};
    const SharedPreview& preview = m_library->preview();
    // Zero stands for no preview, so the key changes once an image with pixels arrives.
    const int width = preview ? preview->image().width() : 0;
    return m_library->displayedIDText() + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') +
           (m_library->focusEnabled() ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('|') +
           shortestDecimal(m_library->focusSensitivity());
}

QString FocusOverlay::legend() const
{
    if (m_error)
        return *m_error;
    return m_mask ? legendReady : legendRunning;
}

void FocusOverlay::refresh()
{
    // The model publishes a new photo's preview and its displayed path one after the other: the
    // key is looked at once both have landed, so the job captures the preview of its own key.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &FocusOverlay::applyKey, Qt::QueuedConnection);
}

void FocusOverlay::applyKey()
{
    // Cleared before any work, so a change signalled during this pass queues another one.
    m_refreshQueued = false;
    const QString key = analysisKey();
    if (key == m_key)
        return;
    m_key = key;
    stop();
    if (!key.isEmpty())
        start();
}

void FocusOverlay::stop()
{
    // Copies of a stop source share one state, so this reaches both the analysis token and the
    // copy held by the continuation.
    if (m_job)
        m_job->request_stop();
    m_job.reset();
}

void FocusOverlay::start()
{
    // Old results are dropped before the switch is checked, so turning focus off also clears the
    // drawing.
    m_mask.reset();
    m_error.reset();
    retint();
    if (!m_library->focusEnabled()) {
        emit stateChanged();
        return;
    }
    ++m_analysesStarted;
    emit stateChanged();
    std::stop_source job;
    // Stored before the launch because the continuation compares its own copy with m_job.
    m_job = job;
    FocusPeaking::mask(m_library->preview(), m_library->focusSensitivity(), job.get_token())
        .then(this, [this, job](Result<SharedFocusMask> result) {
            // Only the job of the current key may publish.
            if (job.stop_requested() || !m_job || *m_job != job || result.cancelled())
                return;
            m_job.reset();
            if (result.ok())
                m_mask = result.value();
            else
                m_error = describe(result.error());
            // After an error the mask is still empty from start(), so this produces a null image
            // and nothing is drawn.
            retint();
            emit stateChanged();
        });
}

void FocusOverlay::retint()
{
    if (!m_mask) {
        m_tinted = QImage();
    } else {
        const bool blue = m_library && m_library->focusBlue();
        // Multiplying the grey mark by cyan keeps green and blue; by green keeps green only.
        QImage tinted = m_mask->image().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        // This format stores bytes in R, G, B, A order on every platform. Alpha stays as it is, so
        // a pixel of 200, 200, 200, 200 becomes 0, 200, 200, 200 in cyan or 0, 200, 0, 200 in
        // green.
        for (int y = 0; y < tinted.height(); ++y) {
            uchar* line = tinted.scanLine(y);
            for (int x = 0; x < tinted.width(); ++x) {
                uchar* pixel = line + 4 * x;
                pixel[0] = 0;
                if (!blue)
                    pixel[2] = 0;
            }
        }
        m_tinted = std::move(tinted);
    }
    // Only flags the image, since textures must be created in updatePaintNode(), which may run on
    // the render thread.
    m_textureDirty = true;
    update();
}

QSGNode* FocusOverlay::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    if (m_tinted.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node then deletes its old texture when a new one is set, and the last one along with
        // itself.
        node->setOwnsTexture(true);
        // A new node has no texture, so it needs one even if the tint is unchanged, for example
        // after the item had zero width.
        m_textureDirty = true;
    }
    if (m_textureDirty) {
        node->setTexture(window()->createTextureFromImage(m_tinted));
        m_textureDirty = false;
    }
    node->setFiltering(QSGTexture::Nearest);
    node->setRect(boundingRect());
    return node;
}

} // namespace kestrane::app
