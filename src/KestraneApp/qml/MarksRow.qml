import QtQuick
import Kestrane

// The stars-and-dot line under a cell: the rating as "★" in the accent colour, a flexible space,
// and the colour label's dot unless the label is "none".
Item {
    id: root

    property int rating: 0
    property string label: "none"
    property int pixelSize: Theme.caption2

    implicitHeight: 12

    Text {
        objectName: "marksStars"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: "★".repeat(Math.max(0, Math.min(5, root.rating)))
        color: Theme.accent
        font.pixelSize: root.pixelSize
    }

    Rectangle {
        objectName: "marksDot"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: root.label !== "none" && root.label !== ""
        width: 8
        height: 8
        radius: 4
        color: Theme.labelColor(root.label)
    }
}
