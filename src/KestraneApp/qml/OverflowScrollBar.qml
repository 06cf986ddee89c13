import QtQuick
import QtQuick.Controls
import Kestrane

// A vertical scroll bar that is shown exactly while the content is taller than its view, with a
// handle that reads on the dark background (the style's own handle is nearly the background's
// colour and shows only while scrolling).
ScrollBar {
    id: bar
    orientation: Qt.Vertical
    policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    minimumSize: 0.06

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 24
        radius: 3
        color: bar.pressed ? Theme.scrollHandlePressed
                           : bar.hovered ? Theme.scrollHandleHovered : Theme.scrollHandle
    }
}
