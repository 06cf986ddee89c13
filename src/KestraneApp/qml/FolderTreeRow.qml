import QtQuick
import QtQuick.Controls
import Kestrane

// One row of the folder tree, as a FolderTreeModel row: the line (chevron, folder button with
// icon, name and label dot, indented by depth, tinted while selected) and, while the folder is
// expanded, its listing indicator and its error text. Its child rows are the model's next rows.
Column {
    id: row
    required property string path
    required property string name
    required property int depth
    required property int indent
    required property string iconName
    required property bool expanded
    required property bool loading
    required property string error
    required property bool selected
    required property int label
    required property color labelColor
    required property string labelTags

    property NavigatorModel navigator
    property FolderOpening library
    property NavigatorContextMenu contextMenu
    // A click on the folder button, after the selection moved to this folder.
    signal folderClicked(Item button)

    width: parent ? parent.width : 200
    spacing: 3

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

    Rectangle {
        id: line
        objectName: "rowLine"
        width: row.width
        height: content.height + 6
        color: row.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15) : "transparent"

        Row {
            id: content
            objectName: "rowContent"
            x: row.indent
            y: 3
            width: line.width - x
            spacing: 5

            AbstractButton {
                id: chevron
                objectName: "chevron"
                width: 28
                height: 28
                Accessible.name: "Desplegar " + row.name
                contentItem: Text {
                    text: row.expanded ? "⌄" : "›"
                    color: Theme.secondaryText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: row.expanded ? Text.AlignTop : Text.AlignVCenter
                }
                background: Item {}
                onClicked: row.navigator.toggle(row.path)
            }

            Button {
                id: folderButton
                objectName: "folderButton"
                flat: true
                width: content.width - chevron.width - content.spacing
                height: 28
                leftPadding: 2
                rightPadding: 2
                contentItem: Row {
                    spacing: 5
                    NavigatorFolderIcon {
                        objectName: "folderIcon"
                        anchors.verticalCenter: parent.verticalCenter
                        kind: row.iconName
                    }
                    Label {
                        id: nameLabel
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, folderButton.availableWidth - 19 - (dot.visible ? dot.width + 5 : 0))
                        text: row.name
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.primaryText
                        font.pixelSize: Theme.body
                    }
                    NavigatorLabelDot {
                        id: dot
                        objectName: "dot"
                        anchors.verticalCenter: parent.verticalCenter
                        label: row.label
                        labelColor: row.labelColor
                        tags: row.labelTags
                    }
                }
                background: Item {}
                ToolTip.visible: hovered
                ToolTip.delay: 800
                ToolTip.text: row.path
                onClicked: {
                    row.navigator.selected = row.path
                    row.folderClicked(folderButton)
                }
                onDoubleClicked: row.library.openPath(row.path)
            }
        }

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: if (row.contextMenu) row.contextMenu.openFor(row.path, false)
        }
    }

    // The style pads a busy indicator by 6 on every side: at this size it would draw a speck.
    BusyIndicator {
        objectName: "loadingIndicator"
        visible: row.expanded && row.loading
        running: visible
        x: row.indent + 33
        padding: 0
        width: 18
        height: 18
    }

    // Hidden items take no room in the column. (Binding a wrapped text's height to its implicit
    // height makes a binding loop.)
    Text {
        objectName: "errorText"
        visible: row.expanded && row.error.length > 0
        width: row.width - 12
        leftPadding: 12
        text: row.error
        color: "orange"
        font.pixelSize: Theme.caption2
        wrapMode: Text.Wrap
    }
}
