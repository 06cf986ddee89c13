import QtQuick
import QtQuick.Controls

// The folder's colour-label dot: 9 × 9, present only for labels 1 to 7; its tooltip lists the
// folder's tags.
Rectangle {
    id: dot
    property int label: 0
    property color labelColor: "transparent"
    property string tags: ""

    visible: label >= 1 && label <= 7
    width: visible ? 9 : 0
    height: 9
    radius: 4.5
    color: labelColor

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && dot.tags.length > 0
    ToolTip.text: dot.tags
    ToolTip.delay: 600
}
