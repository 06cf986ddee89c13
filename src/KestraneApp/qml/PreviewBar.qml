import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrane

// The bar under the large preview: the current photo's file name ("Sin selección" without one),
// its position among the visible photos and the previous and next buttons.
Rectangle {
    id: bar
    objectName: "previewBar"

    property LibraryModel library

    readonly property string selectedName: library && library.selectedID !== ""
                                           ? library.selectedID.substring(library.selectedID.lastIndexOf("/") + 1) : ""

    implicitHeight: row.implicitHeight + 26
    color: Qt.rgba(0, 0, 0, 0.25)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 13
        spacing: 8

        Text {
            objectName: "previewBarName"
            Layout.fillWidth: true
            text: bar.selectedName !== "" ? bar.selectedName : "Sin selección"
            color: Theme.primaryText
            font.family: "DejaVu Sans Mono"
            font.pixelSize: Theme.caption
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
        Text {
            objectName: "previewBarPosition"
            visible: bar.library !== null && bar.library.selectedPosition >= 0
            text: visible ? "%1 / %2".arg(bar.library.selectedPosition + 1).arg(bar.library.visibleCount) : ""
            color: Theme.secondaryText
            font.pixelSize: Theme.caption
        }
        ToolButton {
            objectName: "previousPhotoButton"
            flat: true
            text: "‹"
            font.pixelSize: 16
            implicitWidth: 26
            implicitHeight: 22
            hoverEnabled: true // the help text shows on hover whatever the platform's hover hint
            ToolTip.visible: hovered
            ToolTip.delay: 700
            ToolTip.text: "Foto anterior · ←"
            Accessible.name: "Foto anterior"
            onClicked: bar.library.move(-1)
        }
        ToolButton {
            objectName: "nextPhotoButton"
            flat: true
            text: "›"
            font.pixelSize: 16
            implicitWidth: 26
            implicitHeight: 22
            hoverEnabled: true // the help text shows on hover whatever the platform's hover hint
            ToolTip.visible: hovered
            ToolTip.delay: 700
            ToolTip.text: "Foto siguiente · →"
            Accessible.name: "Foto siguiente"
            onClicked: bar.library.move(1)
        }
    }
}
