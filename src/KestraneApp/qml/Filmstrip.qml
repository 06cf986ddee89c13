import QtQuick
import QtQuick.Controls
import Kestrane

// A filmstrip of the visible photos: `orientation` Qt.Horizontal is the strip under the sheet
// (one row, thumbnails h = max(H - 48, 48) high and 1.5 h wide, name under them, the current
// photo bordered), Qt.Vertical the left column of the large-preview window (one column, 105-high
// thumbnails, name and marks, the current photo tinted and bordered). A click selects the photo;
// modifiers are ignored. The current photo's cell is centred whenever it changes and after the list
// is rebuilt, and for the vertical strip also each time it is shown or changes height. Cells exist
// only for the photos in view.
ListView {
    id: strip

    property LibraryModel library
    property int orientationKind: Qt.Horizontal

    readonly property bool horizontal: orientationKind === Qt.Horizontal
    readonly property int thumbnailDimension: horizontal ? 600 : 300
    readonly property size frameSize: horizontal ? ViewGeometry.filmstripThumbnail(height)
                                                 : Qt.size(width - 16 - 12, 105)
    readonly property real verticalInset: horizontal ? 0 : ViewGeometry.verticalFilmstripInset(height)

    FontMetrics {
        id: horizontalNameMetrics
        font.pixelSize: 9
    }
    FontMetrics {
        id: verticalNameMetrics
        font.pixelSize: Theme.caption2
    }

    objectName: horizontal ? "filmstrip" : "verticalFilmstrip"
    orientation: horizontal ? ListView.Horizontal : ListView.Vertical
    model: library ? library.visibleModel : null
    clip: true
    reuseItems: true
    cacheBuffer: 0 // no thumbnail prefetch: cells exist only while visible
    boundsBehavior: Flickable.StopAtBounds
    spacing: horizontal ? 8 : 10
    leftMargin: horizontal ? 10 : 8
    rightMargin: leftMargin
    topMargin: horizontal ? 10 : 8 + verticalInset
    bottomMargin: topMargin
    ScrollBar.horizontal: ScrollBar { policy: strip.horizontal ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
    ScrollBar.vertical: ScrollBar { policy: strip.horizontal ? ScrollBar.AlwaysOff : ScrollBar.AsNeeded }

    Accessible.role: Accessible.List

    function centreCurrent() {
        if (!library || (horizontal ? width : height) <= 0)
            return
        const row = library.selectedPosition
        if (row >= 0 && row < count)
            positionViewAtIndex(row, ListView.Center)
    }

    Connections {
        target: strip.library
        function onSelectedIDChanged() { strip.centreCurrent() }
    }
    // A rebuilt list starts the strip at its beginning: the current photo is centred again once the
    // strip has laid itself out.
    Connections {
        target: strip.model
        function onModelReset() { Qt.callLater(strip.centreCurrent) }
    }
    // The vertical strip is first shown before its column has its height; its centre moves with it.
    onVisibleChanged: if (visible && !horizontal) Qt.callLater(centreCurrent)
    onHeightChanged: if (!horizontal) Qt.callLater(centreCurrent)
    Component.onCompleted: if (!horizontal) Qt.callLater(centreCurrent)

    delegate: Rectangle {
        id: cell

        required property int index
        required property string name
        required property int rating
        required property string label
        required property bool focused
        required property string previewKey
        property bool live: true

        readonly property int inner: strip.horizontal ? 5 : 6

        objectName: "stripCell"
        // The list places cells along the strip; across it the margins and this y centre them.
        x: 0
        y: strip.horizontal ? Math.max(0, (strip.height - strip.topMargin - strip.bottomMargin - height) / 2) : 0
        width: strip.horizontal ? strip.frameSize.width + 2 * inner : strip.width - 16
        height: strip.horizontal
                ? inner + strip.frameSize.height + 4 + horizontalNameMetrics.height + inner
                : inner + 105 + 4 + verticalNameMetrics.height + 4 + 12 + inner
        radius: strip.horizontal ? 4 : 5
        color: strip.horizontal ? Qt.rgba(0, 0, 0, 0.5)
                                : focused ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
                                          : Qt.rgba(0, 0, 0, 0.3)
        border.width: focused ? 2 : 0
        border.color: Theme.accent

        Accessible.role: Accessible.ListItem
        Accessible.name: strip.horizontal ? name : ""

        ListView.onPooled: live = false
        ListView.onReused: live = true

        Column {
            x: cell.inner
            y: cell.inner
            width: cell.width - 2 * cell.inner
            spacing: 4

            Thumbnail {
                width: parent.width
                height: strip.horizontal ? strip.frameSize.height : 105
                previewKey: cell.previewKey
                dimension: strip.thumbnailDimension
                live: cell.live
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: cell.name
                color: Theme.primaryText
                font.pixelSize: strip.horizontal ? 9 : Theme.caption2
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            MarksRow {
                visible: !strip.horizontal
                width: parent.width
                height: 12
                rating: cell.rating
                label: cell.label
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: strip.library.selectRow(cell.index)
        }
    }
}
