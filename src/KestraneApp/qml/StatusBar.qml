import QtQuick
import Kestrane
import QtQuick.Controls
import QtQuick.Layouts

// The footer of both photo windows: scan progress or the accent dot, the status line, the
// preparation status and the fixed hint. A text's own width is fractional while the layout hands
// out whole pixels: each status asks for its width rounded up, so it is elided only when the bar
// truly lacks the room. The hint never shrinks; the two statuses give way.
Item {
    id: root
    required property LibraryModel library

    implicitHeight: row.implicitHeight + 18

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.topMargin: 9
        anchors.bottomMargin: 9
        spacing: 10

        BusyIndicator {
            objectName: "scanSpinner"
            visible: root.library.isScanning
            running: root.library.isScanning
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            padding: 0
        }
        Button {
            objectName: "stopScanButton"
            visible: root.library.isScanning
            text: "Detener"
            flat: true
            font.pixelSize: Theme.caption
            padding: 0
            leftPadding: 4
            rightPadding: 4
            Layout.preferredHeight: 14
            onClicked: root.library.cancelScan()
        }
        Rectangle {
            objectName: "accentDot"
            visible: !root.library.isScanning
            width: 5
            height: 5
            radius: 2.5
            color: Theme.accent
        }
        Label {
            objectName: "statusText"
            text: root.library.status
            color: Theme.primaryText
            font.pixelSize: Theme.caption
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            Layout.fillWidth: true
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
            Layout.minimumWidth: 0
        }
        Label {
            objectName: "preparationStatusText"
            text: root.library.preparationStatus
            color: Theme.secondaryText
            font.pixelSize: Theme.caption
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            visible: text.length > 0
            Layout.fillWidth: true
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
            Layout.minimumWidth: 0
        }
        Item { Layout.fillWidth: true }
        Label {
            objectName: "hintText"
            text: "← → Navegar   Intro Vista previa   P Enfoque   Ctrl+S Guardar"
            color: Theme.secondaryText
            font.pixelSize: Theme.caption
            wrapMode: Text.NoWrap
            Layout.minimumWidth: Math.ceil(implicitWidth)
        }
    }
}
