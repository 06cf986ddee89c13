pragma Singleton
import QtQuick

// The looks every view shares: window colours, the accent, the colour-label colours and names,
// and the named text styles as logical pixel sizes.
QtObject {
    readonly property color background: Qt.rgba(0.105, 0.11, 0.12, 1)
    readonly property color accent: Qt.rgba(0.89, 0.68, 0.35, 1)
    readonly property color primaryText: "#ececec"
    readonly property color secondaryText: Qt.rgba(0.925, 0.925, 0.925, 0.6)
    readonly property color tertiaryText: Qt.rgba(0.925, 0.925, 0.925, 0.35)
    readonly property color separator: Qt.rgba(1, 1, 1, 0.1)
    readonly property color controlBackground: "#2b2d30"

    // States that must read at a glance on the dark background: a disabled item's text, text on
    // the accent highlight, and scroll handles (idle, hovered, dragged).
    readonly property color disabledText: Qt.rgba(0.925, 0.925, 0.925, 0.38)
    readonly property color highlightedText: "#000000"
    readonly property color scrollHandle: Qt.rgba(1, 1, 1, 0.32)
    readonly property color scrollHandleHovered: Qt.rgba(1, 1, 1, 0.45)
    readonly property color scrollHandlePressed: Qt.rgba(1, 1, 1, 0.6)

    // Named text styles (logical pixels).
    readonly property int largeTitle: 26
    readonly property int title2: 17
    readonly property int title3: 15
    readonly property int headline: 13
    readonly property int body: 13
    readonly property int callout: 12
    readonly property int caption: 10
    readonly property int caption2: 10

    // The one colour and the one Spanish name of each colour label, by raw value.
    function labelColor(label) {
        switch (label) {
        case "red": return "#ff453a"
        case "yellow": return "#ffd60a"
        case "green": return "#32d74b"
        case "blue": return "#0a84ff"
        case "purple": return "#bf5af2"
        default: return "#98989d"
        }
    }
    function labelTitle(label) {
        switch (label) {
        case "red": return "Rojo"
        case "yellow": return "Amarillo"
        case "green": return "Verde"
        case "blue": return "Azul"
        case "purple": return "Morado"
        default: return "Sin color"
        }
    }
    readonly property var labels: ["none", "red", "yellow", "green", "blue", "purple"]
}
