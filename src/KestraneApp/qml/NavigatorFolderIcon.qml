import QtQuick
import Kestrane

// The small folder and drive pictures of the sidebar, drawn from rectangles (no image textures):
// "drive" for a root of the tree, "folder" for any other folder.
Item {
    id: icon
    property string kind: "folder"
    property color color: Theme.secondaryText

    implicitWidth: 15
    implicitHeight: 13

    // Folder: a tab above a body.
    Rectangle {
        visible: icon.kind !== "drive"
        x: 0; y: 1
        width: 6; height: 3
        radius: 1
        color: icon.color
    }
    Rectangle {
        visible: icon.kind !== "drive"
        x: 0; y: 3
        width: 15; height: 10
        radius: 1.5
        color: icon.color
    }

    // Drive: a flat box with a light.
    Rectangle {
        visible: icon.kind === "drive"
        x: 0; y: 3
        width: 15; height: 8
        radius: 2
        color: "transparent"
        border.color: icon.color
        border.width: 1.5
        Rectangle {
            x: parent.width - 5; y: parent.height / 2 - 1
            width: 2; height: 2
            radius: 1
            color: icon.color
        }
    }
}
