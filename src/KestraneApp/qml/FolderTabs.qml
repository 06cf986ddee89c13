import QtQuick
import Kestrane
import QtQuick.Controls

// One tab per open folder, in the order of `library.tabs`; the current tab (its path equals
// `library.folder`) is tinted with the accent. The whole tab opens its folder, the cross closes
// exactly its own tab, the tooltip shows the full path. When the tabs do not fit, the row scrolls
// sideways (drag, either wheel), the current tab is always brought into view, and a cut end of
// the row fades out.
Item {
    id: root
    required property LibraryModel library

    implicitHeight: 28

    readonly property int currentIndex: library.tabs.indexOf(library.folder)
    // Room kept beside a revealed tab: the width of the fade over a cut end.
    readonly property real fadeWidth: 24

    function lastComponent(path) {
        const trimmed = path.length > 1 && path.endsWith("/") ? path.slice(0, -1) : path
        const slash = trimmed.lastIndexOf("/")
        return slash >= 0 && slash < trimmed.length - 1 ? trimmed.slice(slash + 1) : trimmed
    }

    function revealCurrent() {
        const tab = tabs.itemAt(currentIndex)
        if (!tab)
            return
        strip.contentX = ViewGeometry.stripRevealX(row.x + tab.x, tab.width, strip.contentX, strip.width,
                                                   strip.contentWidth, fadeWidth)
    }
    // Laid out first (a new tab gets its width in the same pass), then revealed.
    onCurrentIndexChanged: Qt.callLater(revealCurrent)
    onWidthChanged: Qt.callLater(revealCurrent)
    onVisibleChanged: Qt.callLater(revealCurrent)

    Flickable {
        id: strip
        objectName: "tabStrip"
        anchors.fill: parent
        contentWidth: row.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        onContentWidthChanged: Qt.callLater(root.revealCurrent)

        Row {
            id: row
            leftPadding: 12
            rightPadding: 12
            topPadding: 2
            bottomPadding: 2
            spacing: 6
            height: strip.height

            Repeater {
                id: tabs
                model: root.library.tabs
                delegate: AbstractButton {
                    id: tab
                    required property string modelData
                    required property int index
                    readonly property bool current: modelData === root.library.folder
                    objectName: "folderTab" + index
                    height: row.height - row.topPadding - row.bottomPadding
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 3
                    bottomPadding: 3
                    hoverEnabled: true
                    focusPolicy: Qt.NoFocus
                    onClicked: root.library.openTab(index)

                    ToolTip.visible: hovered && !closeButton.hovered
                    ToolTip.text: modelData
                    ToolTip.delay: 600

                    background: Rectangle {
                        radius: 6
                        color: tab.current ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.25)
                                           : tab.hovered ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(1, 1, 1, 0.04)
                    }
                    contentItem: Row {
                        spacing: 8
                        Label {
                            objectName: "tabTitle"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.lastComponent(tab.modelData)
                            textFormat: Text.PlainText
                            color: Theme.primaryText
                            font.pixelSize: Theme.callout
                        }
                        AbstractButton {
                            id: closeButton
                            objectName: "tabClose"
                            anchors.verticalCenter: parent.verticalCenter
                            hoverEnabled: true
                            focusPolicy: Qt.NoFocus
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

    // A vertical wheel scrolls the row sideways as well (the Flickable only takes horizontal ones);
    // clicks and hovers pass through to the tabs.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            const hand = ViewGeometry.wheelHandDelta(wheel.angleDelta, wheel.pixelDelta, true,
                                                     Qt.styleHints.wheelScrollLines)
            strip.contentX = ViewGeometry.stripScrolledX(strip.contentX, hand.x, strip.width, strip.contentWidth)
        }
    }

    // A cut end of the row fades into the window under a chevron: more tabs lie that way.
    component CutEnd: Rectangle {
        id: cutEnd
        property bool atStart: true
        width: root.fadeWidth
        height: root.height
        readonly property color clear: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0)
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: cutEnd.atStart ? Theme.background : cutEnd.clear }
            GradientStop { position: 0.5; color: Theme.background }
            GradientStop { position: 1; color: cutEnd.atStart ? cutEnd.clear : Theme.background }
        }
        Label {
            x: cutEnd.atStart ? 2 : cutEnd.width - width - 2
            anchors.verticalCenter: parent.verticalCenter
            text: cutEnd.atStart ? "‹" : "›"
            color: Theme.secondaryText
            font.pixelSize: Theme.title3
        }
    }
    CutEnd {
        objectName: "tabStripStartFade"
        visible: strip.contentX > 0.5
        anchors.left: parent.left
        atStart: true
    }
    CutEnd {
        objectName: "tabStripEndFade"
        visible: strip.contentX < strip.contentWidth - strip.width - 0.5
        anchors.right: parent.right
        atStart: false
    }
}
