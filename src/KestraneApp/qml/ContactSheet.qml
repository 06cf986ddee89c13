import QtQuick
import QtQuick.Controls
import Kestrane

// The contact sheet: an adaptive grid of the visible photos (columns 170-230 wide, 12 apart, rows
// 14 apart, inside a margin of 16, the row of cells centred), each cell a thumbnail, its file name
// and its marks. The multi-selection is tinted, the current photo bordered; a click selects with
// the modifiers held (Shift extends, Ctrl toggles), a double click selects the photo alone and asks
// for the large preview. Cells exist only for the rows in view; when the current photo changes, the
// least scroll brings its cell into view, and so does a rebuilt list that still holds it, a new
// sheet and a new size.
GridView {
    id: sheet
    objectName: "contactSheet"

    property LibraryModel library

    readonly property int thumbnailDimension: 420
    readonly property int columns: ViewGeometry.sheetColumns(width)
    readonly property real cellContentWidth: ViewGeometry.sheetCellWidth(width)
    readonly property real cellContentHeight: 7 + 126 + 7 + nameMetrics.height + 7 + 12 + 7
    readonly property real sideMargin: Math.max(16, (width - columns * cellContentWidth - (columns - 1) * 12) / 2)

    FontMetrics {
        id: nameMetrics
        font.pixelSize: Theme.caption
    }

    model: library ? library.visibleModel : null
    clip: true
    reuseItems: true
    cacheBuffer: 0 // no thumbnail prefetch: cells exist only while visible
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    topMargin: 16
    bottomMargin: 16 - 14
    leftMargin: sideMargin
    // The last column's spacing falls into the right margin; the small excess keeps the grid from
    // dropping a column to rounding.
    rightMargin: sideMargin - 12 - 0.01
    cellWidth: cellContentWidth + 12
    cellHeight: cellContentHeight + 14
    ScrollBar.vertical: ScrollBar {}

    Accessible.role: Accessible.List

    // The least scroll that shows the whole current cell. Set directly rather than through
    // positionViewAtIndex, which leaves the cells it made on a long jump alive above the view (and
    // loading) until the next scroll.
    function scrollToCurrent() {
        if (!library || height <= 0)
            return
        const y = ViewGeometry.sheetScrollY(library.selectedPosition, columns, library.visibleCount, cellHeight,
                                            cellContentHeight, contentY, height, topMargin, bottomMargin)
        if (y !== contentY)
            contentY = y
    }

    Connections {
        target: sheet.library
        function onSelectedIDChanged() { sheet.scrollToCurrent() }
    }
    // A rebuilt list starts the grid at its top; a new sheet (back from the single preview) and a
    // new size (other columns, another height) move the cells. In each case the current photo is
    // brought back into view once the grid has laid itself out.
    Connections {
        target: sheet.model
        function onModelReset() { Qt.callLater(sheet.scrollToCurrent) }
    }
    // The grid never scrolls sideways: a new width (other columns, other margins) must not leave it
    // at the origin of the old margins, off centre and cut at the right edge.
    onLeftMarginChanged: contentX = -leftMargin
    onWidthChanged: contentX = -leftMargin
    onColumnsChanged: Qt.callLater(scrollToCurrent)
    onHeightChanged: Qt.callLater(scrollToCurrent)
    Component.onCompleted: Qt.callLater(scrollToCurrent)

    delegate: Rectangle {
        id: cell

        required property int index
        required property string name
        required property int rating
        required property string label
        required property bool selected
        required property bool focused
        required property string previewKey
        property bool live: true

        objectName: "sheetCell"
        width: sheet.cellContentWidth
        height: sheet.cellContentHeight
        radius: 6
        color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.13) : Qt.rgba(1, 1, 1, 0.035)
        border.width: focused ? 2 : 0
        border.color: Theme.accent

        Accessible.role: Accessible.ListItem
        Accessible.name: name + ", " + rating + " estrellas"

        GridView.onPooled: live = false
        GridView.onReused: live = true

        Column {
            x: 7
            y: 7
            width: parent.width - 14
            spacing: 7

            Rectangle {
                width: parent.width
                height: 126
                color: Qt.rgba(0, 0, 0, 0.6)
                Thumbnail {
                    anchors.fill: parent
                    previewKey: cell.previewKey
                    dimension: sheet.thumbnailDimension
                    live: cell.live
                }
            }
            Text {
                width: parent.width
                text: cell.name
                color: Theme.primaryText
                font.pixelSize: Theme.caption
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            MarksRow {
                width: parent.width
                height: 12
                rating: cell.rating
                label: cell.label
            }
        }

        MouseArea {
            anchors.fill: parent
            // Ctrl is the command key of the selection model (1 = shift, 2 = command).
            onClicked: mouse => sheet.library.selectClickRow(cell.index,
                (mouse.modifiers & Qt.ShiftModifier ? 1 : 0) | (mouse.modifiers & Qt.ControlModifier ? 2 : 0))
            onDoubleClicked: {
                sheet.library.selectRow(cell.index)
                sheet.library.previewRequest = sheet.library.previewRequest + 1
            }
        }
    }
}
