import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 1100
    height: 720
    visible: true
    title: "Kestrane Culling"
    color: "#1e1e1e"

    palette.window: "#1e1e1e"
    palette.windowText: "#e6e6e6"
    palette.base: "#2a2a2a"
    palette.text: "#e6e6e6"
    palette.button: "#333333"
    palette.buttonText: "#e6e6e6"
    palette.highlight: "#3d6fb4"

    Label {
        anchors.centerIn: parent
        text: initialFolder.length > 0 ? initialFolder : "Ninguna carpeta abierta"
        color: "#e6e6e6"
        font.pixelSize: 18
    }
}
