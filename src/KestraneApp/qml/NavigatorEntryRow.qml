import QtQuick
import QtQuick.Controls
import Kestrane

// A row of the favourite or recent list: folder icon, name and label dot; click selects,
// double click opens a tab, the context menu offers the label, the favourite toggle and a new
// sub-folder.
Rectangle {
    id: entry
    required property string path
    required property string name
    required property bool selected
    required property int label
    required property color labelColor
    required property string labelTags

    property NavigatorModel navigator
    property FolderOpening library
    property NavigatorContextMenu contextMenu
    // A click on the row's button, after the selection moved to this folder.
    signal folderClicked(Item button)

    width: parent ? parent.width : 200
    height: button.height + 8
    color: selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15) : "transparent"

    // The label is read each time the row comes into view, also when a reused row shows another folder.
    property string labelReadFor: ""
    function readLabel() {
        if (navigator && path !== labelReadFor) {
            labelReadFor = path
            navigator.readLabel(path)
        }
    }
    Component.onCompleted: readLabel()
    onPathChanged: readLabel()

    Button {
        id: button
        objectName: "entryButton"
        y: 4
        width: entry.width
        height: 24
        flat: true
        leftPadding: 2
        rightPadding: 2
        background: Item {}
        contentItem: Row {
            spacing: 5
            NavigatorFolderIcon {
                anchors.verticalCenter: parent.verticalCenter
                kind: "folder"
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, button.availableWidth - 19 - (dot.visible ? dot.width + 5 : 0))
                text: entry.name
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.primaryText
                font.pixelSize: Theme.body
            }
            NavigatorLabelDot {
                id: dot
                objectName: "dot"
                anchors.verticalCenter: parent.verticalCenter
                label: entry.label
                labelColor: entry.labelColor
                tags: entry.labelTags
            }
        }
        ToolTip.visible: hovered
        ToolTip.delay: 800
        ToolTip.text: entry.path
        onClicked: {
            entry.navigator.selected = entry.path
            entry.folderClicked(button)
        }
        onDoubleClicked: entry.library.openPath(entry.path)
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: if (entry.contextMenu) entry.contextMenu.openFor(entry.path, true)
    }
}
