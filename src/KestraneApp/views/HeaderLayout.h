// HeaderLayout: the height of the header band that both photo windows share, persisted under
// "layout.headerHeight", and the pure rules of the header: the resize drag, the double click,
// the accessibility steps, the widths at which the banner changes its layout, and which of the
// header's blocks fit its width.
//
// Main thread only. `HeaderLayout` is a QML singleton, so every window of one engine binds to the
// same object and a drag in one window moves the header of the other at once. A stored value that
// is not a number, not finite or outside 60...150 reads as the default 68; a failed settings write
// leaves the value in memory.
#pragma once

#include <QList>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrane::app {

inline constexpr double defaultHeaderHeight = 68;
inline constexpr double minimumHeaderHeight = 60;
inline constexpr double maximumHeaderHeight = 150;
inline constexpr double headerAccessibilityStep = 8;

// The height a drag gives: the height at the drag's start (68 when unknown) plus the vertical
// translation measured in the window's own coordinates, clamped to 60...150.
double headerHeightForDrag(std::optional<double> startHeight, double translation);
// The accessibility steps: +8 up to 150, -8 down to 60.
double headerHeightIncremented(double height);
double headerHeightDecremented(double height);
// A stored value as the header reads it.
double storedHeaderHeight(const QVariant& stored);

// The banner's layout by its own width.
bool bannerShowsHeadline(double width);        // wider than 340
int bannerHeadlineSize(double width);          // 14 when wider than 600, else 11
bool bannerShowsCallToActionCapsule(double width); // wider than 540

// The folder block's width: the wider of its two lines, rounded up to whole points (a layout that
// hands out whole points would otherwise cut the last fraction of a letter), at most 220 for a
// folder's name and count. The header's own texts (shown while no folder is open) get their whole
// width, also where the font draws them wider than 220. Widths that are not numbers count as 0.
inline constexpr double folderBlockMaximum = 220;
double folderBlockWidth(double nameWidth, double countsWidth, bool ownTexts);

// The header row holds fixed pieces (the logo, the divider, the folder block, the banner at its
// least width, the buttons), each `spacing` apart, and two optional blocks that show only where the
// whole of each fits in `available` points: the credits give way first, then the wordmark
// ("KESTRANE / CULLING"; the logo stays). Block widths are rounded up to whole points.
struct HeaderBlocks {
    bool wordmark = true;
    bool credits = true;
    bool operator==(const HeaderBlocks&) const = default;
};
HeaderBlocks headerBlocks(double available, const QList<double>& fixedWidths, double spacing, double wordmark,
                          double credits);

class HeaderLayout final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double headerHeight READ headerHeight WRITE setHeaderHeight NOTIFY headerHeightChanged)
    // The accessibility value: the height in whole points, truncated.
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY headerHeightChanged)

public:
    static inline const QString settingsKey = QStringLiteral("layout.headerHeight");

    explicit HeaderLayout(QObject* parent = nullptr);

    double headerHeight() const { return m_headerHeight; }
    // Stores the value as given (callers clamp), writes it to the settings when it changed
    // (a drag calls this on every move) and notifies either way.
    void setHeaderHeight(double value);

    // Called on each change of a drag with the start height (NaN when no drag is running) and
    // the translation; answers the start height to keep for the rest of the drag.
    Q_INVOKABLE double dragChanged(double startHeight, double translation);
    Q_INVOKABLE void resetHeight() { setHeaderHeight(defaultHeaderHeight); }
    Q_INVOKABLE void increment() { setHeaderHeight(headerHeightIncremented(m_headerHeight)); }
    Q_INVOKABLE void decrement() { setHeaderHeight(headerHeightDecremented(m_headerHeight)); }

    Q_INVOKABLE bool showsHeadline(double width) const { return bannerShowsHeadline(width); }
    Q_INVOKABLE int headlineSize(double width) const { return bannerHeadlineSize(width); }
    Q_INVOKABLE bool showsCallToActionCapsule(double width) const { return bannerShowsCallToActionCapsule(width); }
    QString accessibleValue() const;

    Q_INVOKABLE double folderBlockWidth(double nameWidth, double countsWidth, bool ownTexts) const
    {
        return app::folderBlockWidth(nameWidth, countsWidth, ownTexts);
    }
    // `fixedWidths` from QML: a list of numbers (anything else counts as 0).
    Q_INVOKABLE bool showsWordmark(double available, const QVariantList& fixedWidths, double spacing,
                                   double wordmark, double credits) const
    {
        return headerBlocks(available, widthsOf(fixedWidths), spacing, wordmark, credits).wordmark;
    }
    Q_INVOKABLE bool showsCredits(double available, const QVariantList& fixedWidths, double spacing,
                                  double wordmark, double credits) const
    {
        return headerBlocks(available, widthsOf(fixedWidths), spacing, wordmark, credits).credits;
    }

signals:
    void headerHeightChanged();

private:
    static QList<double> widthsOf(const QVariantList& values);

    double m_headerHeight = defaultHeaderHeight;
};

} // namespace kestrane::app
