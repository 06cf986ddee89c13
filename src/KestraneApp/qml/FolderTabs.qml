import QtQuick
import Kestrane
import QtQuick.Controls
import QtQuick.Layouts

// One tab per open folder, in the order of `library.tabs`; the current tab (its path equals
// `library.folder`) is tinted with the accent. Clicking the title opens the folder, the cross
// closes exactly its own tab, the tooltip shows the full path.
Item {
    id: root
    required property LibraryModel library

    implicitHeight: 28

    function lastComponent(path) {
        const trimmed = path.length > 1 && path.endsWith("/") ? path.slice(0, -1) : path
        const slash = trimmed.lastIndexOf("/")
        return slash >= 0 && slash < trimmed.length - 1 ? trimmed.slice(slash + 1) : trimmed
    }

    ScrollView {
        anchors.fill: parent
        ScrollBar.vertical.policy: ScrollBar.AlwaysOff
        ScrollBar.horizontal.policy: ScrollBar.AsNeeded
        contentHeight: availableHeight

        Row {
            id: strip
            leftPadding: 12
            rightPadding: 12
            topPadding: 2
            bottomPadding: 2
            spacing: 6
            height: root.height

            Repeater {
                model: root.library.tabs
                delegate: Rectangle {
                    id: tab
                    required property string modelData
                    required property int index
                    readonly property bool current: modelData === root.library.folder
                    objectName: "folderTab" + index
                    height: strip.height - strip.topPadding - strip.bottomPadding
                    width: tabRow.implicitWidth + 20
                    radius: 6
                    color: current ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.25)
                                   : Qt.rgba(1, 1, 1, 0.04)

                    HoverHandler { id: tabHover }
                    ToolTip.visible: tabHover.hovered
                    ToolTip.text: modelData
                    ToolTip.delay: 600

                    Row {
                        id: tabRow
                        anchors.centerIn: parent
                        spacing: 8
                        AbstractButton {
                            objectName: "tabTitle"
                            anchors.verticalCenter: parent.verticalCenter
                            contentItem: Label {
                                text: root.lastComponent(tab.modelData)
                                color: Theme.primaryText
                                font.pixelSize: Theme.callout
                            }
                            onClicked: root.library.openTab(tab.index)
                        }
                        AbstractButton {
                            id: closeButton
                            objectName: "tabClose"
                            anchors.verticalCenter: parent.verticalCenter
                            contentItem: Label {
                                text: "✕"
                                color: closeButton.hovered ? Theme.primaryText : Theme.secondaryText
                                font.pixelSize: Theme.caption2
                            }
                            ToolTip.visible: hovered
                            ToolTip.text: "Cerrar pestaña"
                            ToolTip.delay: 600
                            onClicked: root.library.closeTabAt(tab.index)
                        }
                    }
                }
            }
        }
    }
}
