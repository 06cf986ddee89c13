import QtQuick
import QtQuick.Controls
import Kestrane

// The capture-time popover of the filter bar: the switch, "Desde" and "Hasta" in UTC (the camera's
// own clock) and the warning of an inverted window. Every change writes the model at once.
// Modal without a dim, so that the window's key catcher stands aside while it is open: arrow keys
// edit the time and never step through the photos; a click elsewhere closes it.
Popup {
    id: popover

    required property LibraryModel library

    width: 340
    padding: 16
    focus: true
    modal: true
    dim: false
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: Theme.controlBackground
        radius: 8
        border.color: Theme.separator
    }

    contentItem: Column {
        spacing: 12

        Switch {
            objectName: "captureSwitch"
            text: "Filtrar por captura"
            checked: popover.library.timeEnabled
            onToggled: popover.library.timeEnabled = checked
        }
        CaptureTimeEditor {
            id: fromEditor
            objectName: "captureFrom"
            library: popover.library
            title: "Desde"
            focus: true
        }
        CaptureTimeEditor {
            objectName: "captureTo"
            library: popover.library
            upper: true
            title: "Hasta"
        }
        Label {
            objectName: "captureInvalid"
            visible: fromEditor.reversed
            text: "Intervalo no válido"
            color: "orange"
            font.pixelSize: Theme.callout
        }
        Label {
            text: "Hora de la cámara · EXIF"
            color: Theme.secondaryText
            font.pixelSize: Theme.caption
        }
    }
}
