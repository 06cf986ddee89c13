import QtQuick
import QtQuick.Controls
import Kestrane

// The large-preview window: the composed content with `previewOnly` true. Closing it leaves the
// model untouched.
ApplicationWindow {
    id: window
    required property LibraryModel library
    required property var shell

    title: "Kestrane — Vista previa"
    width: 1480
    height: 940
    minimumWidth: 1040
    minimumHeight: 680
    color: Theme.background

    palette.window: Theme.background
    palette.windowText: Theme.primaryText
    palette.base: "#232427"
    palette.alternateBase: "#2a2b2e"
    palette.text: Theme.primaryText
    palette.button: Theme.controlBackground
    palette.buttonText: Theme.primaryText
    palette.brightText: "#ffffff"
    palette.highlight: Theme.accent
    palette.highlightedText: "#000000"
    palette.placeholderText: Theme.tertiaryText
    palette.toolTipBase: "#2b2d30"
    palette.toolTipText: Theme.primaryText
    palette.light: "#3a3c40"
    palette.midlight: "#333539"
    palette.mid: "#2a2b2e"
    palette.dark: "#151618"
    palette.shadow: "#000000"

    ContentView {
        objectName: "contentView"
        anchors.fill: parent
        library: window.library
        previewOnly: true
        shell: window.shell
    }
}
