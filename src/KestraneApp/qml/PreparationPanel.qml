import QtQuick
import QtQuick.Controls
import Kestrane

// The progress of a folder's scan and preparation with "Cancelar", and after a stop or a failure
// the status text and "Volver a preparar". Stays usable while the bar and details pane are disabled.
Item {
    id: panel

    required property LibraryModel library

    readonly property bool counting: library.isPreparing && library.preparationTotal >= 1

    implicitWidth: 480
    implicitHeight: 320

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 56, 420)
        spacing: 16

        // A folder with a gear, as the preparation's emblem.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 32
            Rectangle { x: 0; y: 0; width: 16; height: 8; radius: 2; color: Theme.accent }
            Rectangle { x: 0; y: 4; width: 34; height: 26; radius: 4; color: Theme.accent }
            Text {
                x: 22
                y: 14
                text: "⚙"
                font.pixelSize: 18
                color: Theme.background
            }
        }
        Label {
            objectName: "preparationTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: panel.library.preparationCancelled ? "Preparación detenida" : "Preparando carpeta…"
            font.pixelSize: Theme.headline
            font.bold: true
            color: Theme.primaryText
        }
        Label {
            objectName: "preparationStatus"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: panel.library.preparationStatus
            font.pixelSize: Theme.body
            color: Theme.secondaryText
        }
        BusyIndicator {
            objectName: "preparationSpinner"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: panel.library.isPreparing && !panel.counting
            running: visible
        }
        ProgressBar {
            objectName: "preparationProgress"
            width: parent.width
            visible: panel.counting
            from: 0
            to: Math.max(1, panel.library.preparationTotal)
            value: panel.library.preparationDone
        }
        Label {
            objectName: "preparationCounter"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: panel.counting
            text: panel.library.preparationDone + " / " + panel.library.preparationTotal + " fotos"
            font.family: "DejaVu Sans Mono"
            font.pixelSize: Theme.callout
            color: Theme.secondaryText
        }
        Button {
            objectName: "cancelPreparation"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: panel.library.isPreparing
            text: "Cancelar"
            onClicked: panel.library.cancelPreparation()
        }
        Button {
            objectName: "retryPreparation"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !panel.library.isPreparing
            text: "Volver a preparar"
            onClicked: panel.library.reload()
        }
    }
}
