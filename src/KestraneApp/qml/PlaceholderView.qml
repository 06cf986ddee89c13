import QtQuick
import QtQuick.Controls

// Holds the place of a view that another area builds, with that view's size rules given by the
// composition. It draws a faint frame and the view's name, so a grab shows where each view goes.
Item {
    id: root
    property var library: null
    property string viewName: ""
    // Alerts and sheets present themselves: their placeholder draws nothing.
    property bool presentation: false

    implicitWidth: 0
    implicitHeight: 0

    Rectangle {
        visible: !root.presentation
        anchors.fill: parent
        anchors.margins: 4
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.06)
        radius: 6
        Label {
            anchors.centerIn: parent
            text: root.viewName
            color: Theme.tertiaryText
            font.pixelSize: Theme.caption
            visible: parent.width > 40 && parent.height > 20
        }
    }
}
