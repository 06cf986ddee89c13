import QtQuick
import QtQuick.Controls
import Kestrane

// The empty state of a photo window: product title, invitation, "Abrir carpeta" and the card of
// the maker's other product. Centred when it fits, scrolling vertically when the window is short.
Rectangle {
    id: panel

    required property LibraryModel library
    // The product logo and the card's artwork; an empty source keeps their space empty.
    property url logoSource: ""
    property url artworkSource: ""

    color: Qt.rgba(0, 0, 0, 0.3)
    implicitWidth: 600
    implicitHeight: 600

    component FolderIcon: Item {
        property color tint: "black"
        implicitWidth: 16
        implicitHeight: 12
        Rectangle { x: 0; y: 0; width: 7; height: 4; radius: 1; color: parent.tint }
        Rectangle { x: 0; y: 2; width: parent.width; height: parent.height - 2; radius: 2; color: parent.tint }
    }

    Flickable {
        id: scroller
        objectName: "welcomeScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, stack.height + 56)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Item {
            width: scroller.width
            height: scroller.contentHeight

            Column {
                id: stack
                anchors.centerIn: parent
                width: Math.min(parent.width - 56, 560)
                spacing: 24

                Column {
                    width: Math.min(parent.width, 520)
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 12

                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 96
                        height: 80
                        Image {
                            anchors.fill: parent
                            source: panel.logoSource
                            fillMode: Image.PreserveAspectFit
                            Accessible.ignored: true
                        }
                    }
                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "Kestrane Culling"
                        font.pixelSize: 28
                        font.weight: Font.DemiBold
                        color: Theme.primaryText
                    }
                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "Tu próxima selección empieza aquí."
                        font.pixelSize: Theme.title3
                        color: Theme.accent
                    }
                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "Arrastra una carpeta a esta ventana o haz doble clic en una carpeta del panel izquierdo."
                        font.pixelSize: Theme.body
                        color: Theme.secondaryText
                    }
                    Button {
                        id: openButton
                        objectName: "openFolderButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Abrir carpeta"
                        font.pixelSize: Theme.body
                        leftPadding: 14
                        rightPadding: 14
                        onClicked: panel.library.chooseFolder()
                        background: Rectangle {
                            radius: 6
                            color: openButton.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent
                        }
                        contentItem: Row {
                            spacing: 6
                            FolderIcon { anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                text: openButton.text
                                font: openButton.font
                                color: "black"
                            }
                        }
                    }
                }

                // The card of the maker's other product: information only, no action.
                Item {
                    objectName: "promoCard"
                    width: parent.width
                    height: card.implicitHeight + 48

                    Canvas {
                        anchors.fill: parent
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            const gradient = ctx.createLinearGradient(0, 0, width, height)
                            gradient.addColorStop(0, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12))
                            gradient.addColorStop(1, Qt.rgba(1, 1, 1, 0.025))
                            ctx.fillStyle = gradient
                            ctx.strokeStyle = Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2)
                            ctx.lineWidth = 1
                            ctx.beginPath()
                            ctx.roundedRect(0.5, 0.5, width - 1, height - 1, 16, 16)
                            ctx.fill()
                            ctx.stroke()
                        }
                        onWidthChanged: requestPaint()
                        onHeightChanged: requestPaint()
                    }
                    Column {
                        id: card
                        anchors.centerIn: parent
                        width: parent.width - 48
                        spacing: 12

                        Item {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 64
                            height: 64
                            Accessible.ignored: true
                            Image {
                                anchors.fill: parent
                                source: panel.artworkSource
                                fillMode: Image.PreserveAspectFit
                            }
                            // Drawn artwork while no picture is given: a small gallery wall.
                            Grid {
                                visible: panel.artworkSource.toString() === ""
                                anchors.centerIn: parent
                                columns: 2
                                spacing: 4
                                Repeater {
                                    model: 4
                                    Rectangle {
                                        required property int index
                                        width: 26
                                        height: 26
                                        radius: 5
                                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3 + 0.15 * index)
                                    }
                                }
                            }
                        }
                        Label {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: "Kestrane Galería"
                            font.pixelSize: Theme.headline
                            font.bold: true
                            color: Theme.primaryText
                        }
                        Label {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: "Comparte tus mejores fotos en galerías privadas para tus clientes."
                            font.pixelSize: Theme.callout
                            color: Theme.secondaryText
                        }
                        Label {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: "Del mismo equipo que Kestrane Culling."
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                }
            }
        }
    }
}
