/*
 * Computes the header's height and block layout, and keeps the height in memory and in the
 * settings. The constructor reads the stored height; after that, drags, steps and resets all go
 * through setHeaderHeight, which stores, writes and notifies. That setter does not limit its
 * value, so the free functions called before it hold the range. The block and banner rules depend
 * only on the widths passed in.
 */
#include "views/HeaderLayout.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace kestrane::app {

namespace {

double clampHeight(double height)
{
    if (!std::isfinite(height))
        return defaultHeaderHeight;
    return std::clamp(height, minimumHeaderHeight, maximumHeaderHeight);
}

// A width as a layout of whole points must give it to hold the whole of it; not a number: 0.
double wholePoints(double width) { return std::isfinite(width) ? std::max(0.0, std::ceil(width)) : 0.0; }

} // namespace

double headerHeightForDrag(std::optional<double> startHeight, double translation)
{
    const double start = startHeight && std::isfinite(*startHeight) ? *startHeight : defaultHeaderHeight;
    if (!std::isfinite(translation))
        return clampHeight(start);
    // The sum starts from the drag's start, not the current height, so overshoot leaves no trace:
    // from 68, a translation of 100 gives 150, and going back to 50 gives 118.
    return clampHeight(start + translation);
}

double headerHeightIncremented(double height)
{
    return std::isfinite(height) ? std::min(height + headerAccessibilityStep, maximumHeaderHeight) : defaultHeaderHeight;
}

double headerHeightDecremented(double height)
{
    return std::isfinite(height) ? std::max(height - headerAccessibilityStep, minimumHeaderHeight) : defaultHeaderHeight;
}

double storedHeaderHeight(const QVariant& stored)
{
    if (!stored.isValid())
        return defaultHeaderHeight;
    bool ok = false;
    const double value = stored.toDouble(&ok);
    // A number out of range is replaced, not clamped: 200 reads as 68, not 150.
    if (!ok || !std::isfinite(value) || value < minimumHeaderHeight || value > maximumHeaderHeight)
        return defaultHeaderHeight;
    return value;
}

double folderBlockWidth(double nameWidth, double countsWidth, bool ownTexts)
{
    // Each width is rounded up before the comparison: 130.2 and 141.3 give 142.
    const double widest = std::max(wholePoints(nameWidth), wholePoints(countsWidth));
    return ownTexts ? widest : std::min(folderBlockMaximum, widest);
}

HeaderBlocks headerBlocks(double available, const QList<double>& fixedWidths, double spacing, double wordmark,
                          double credits)
{
    const double gap = wholePoints(spacing);
    double fixed = 0;
    for (double piece : fixedWidths)
        fixed += wholePoints(piece);
    // n pieces have n - 1 gaps between them; an empty list is left out because it would count as
    // minus one gap.
    if (!fixedWidths.isEmpty())
        fixed += gap * double(fixedWidths.size() - 1);
    const double room = std::isfinite(available) ? available : 0;
    const double withWordmark = fixed + gap + wholePoints(wordmark);
    HeaderBlocks blocks;
    blocks.wordmark = withWordmark <= room;
    // Credits need the wordmark to fit first. Pieces of 100 and 200.5 with spacing 12 take 313; a
    // wordmark of 90 makes it 415 and credits of 80 make it 507, so 450 points show the wordmark
    // alone.
    blocks.credits = blocks.wordmark && withWordmark + gap + wholePoints(credits) <= room;
    return blocks;
}

// The limits are strict, and a NaN width fails all three comparisons, which gives the narrowest
// layout.
bool bannerShowsHeadline(double width) { return width > 340; }
int bannerHeadlineSize(double width) { return width > 600 ? 14 : 11; }
bool bannerShowsCallToActionCapsule(double width) { return width > 540; }

HeaderLayout::HeaderLayout(QObject* parent) : QObject(parent)
{
    // Sets the member directly, so loading neither writes the settings back nor notifies.
    // QSettings() takes its location from the application's organization and name, which must be
    // set before this object is created.
    m_headerHeight = storedHeaderHeight(QSettings().value(settingsKey));
}

void HeaderLayout::setHeaderHeight(double value)
{
    if (value != m_headerHeight) {
        m_headerHeight = value;
        QSettings settings;
        settings.setValue(settingsKey, value);
        // Writes to storage at once instead of leaving it to the event loop.
        settings.sync();
    }
    emit headerHeightChanged();
}

double HeaderLayout::dragChanged(double startHeight, double translation)
{
    // Must be read before the height changes. From 68, a first call with NaN and 10 sets 78 and
    // returns 68; passing 68 back with 25 gives 93, while another NaN would give 103.
    const double start = std::isfinite(startHeight) ? startHeight : m_headerHeight;
    setHeaderHeight(headerHeightForDrag(start, translation));
    return start;
}

QString HeaderLayout::accessibleValue() const
{
    return std::isfinite(m_headerHeight) ? QString::number(qint64(std::trunc(m_headerHeight))) : QString();
}

QList<double> HeaderLayout::widthsOf(const QVariantList& values)
{
    QList<double> widths;
    widths.reserve(values.size());
    for (const QVariant& value : values) {
        bool ok = false;
        const double width = value.toDouble(&ok);
        // An entry that is not a number keeps its place in the list, so headerBlocks still counts
        // a gap for it.
        widths.append(ok ? width : 0);
    }
    return widths;
}

} // namespace kestrane::app
