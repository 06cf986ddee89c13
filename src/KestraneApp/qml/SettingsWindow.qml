import QtQuick
import QtQuick.Controls
import Kestrane

// The settings window: the shortcut editor over the model's shortcut store.
ApplicationWindow {
    id: window
    required property LibraryModel library
    required property var shell

    title: "Ajustes de Kestrane"
    // Sized to its content, which has a fixed size.
    width: 660
    height: 650
    minimumWidth: 660
    maximumWidth: 660
    minimumHeight: 650
    maximumHeight: 650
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

    ShortcutSettings {
        objectName: "settingsContent"
        anchors.fill: parent
        store: window.library.shortcuts
    }
}
