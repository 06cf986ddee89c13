import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrane

// The header band of both photo windows and the resize handle under it. The band is exactly
// `HeaderLayout.headerHeight` high; both windows bind to that one value. The handle's drag is
// measured in scene coordinates, so the moving handle does not change the measurement.
ColumnLayout {
    id: root
    required property LibraryModel library
    required property bool previewOnly
    property var shell: null

    spacing: 0

    // A segment of the view switch. The chosen one is filled with the accent and its picture drawn
    // black, as on the prominent button, so that it reads at a glance.
    component ViewSegment: AbstractButton {
        id: segment
        property bool chosen: false
        readonly property color ink: chosen ? "black" : Theme.primaryText
        width: 45
        height: 24
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        background: Item {
            Rectangle {
                anchors.fill: parent
                anchors.margins: 2
                radius: 4
                color: segment.chosen ? (segment.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent)
                                      : segment.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
            }
        }
    }

    function lastComponent(path) {
        const trimmed = path.length > 1 && path.endsWith("/") ? path.slice(0, -1) : path
        const slash = trimmed.lastIndexOf("/")
        return slash >= 0 && slash < trimmed.length - 1 ? trimmed.slice(slash + 1) : trimmed
    }

    Item {
        id: band
        objectName: "headerBand"
        Layout.fillWidth: true
        Layout.preferredHeight: HeaderLayout.headerHeight
        Layout.minimumHeight: HeaderLayout.headerHeight
        Layout.maximumHeight: HeaderLayout.headerHeight
        clip: true

        RowLayout {
            id: headerRow
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            spacing: 12

            // Every text of the header is shown whole or not at all: where the row lacks the room,
            // the credits give way first, then the wordmark; the banner keeps at least 200.
            readonly property var fixedWidths: [logo.Layout.preferredWidth,
                divider.Layout.preferredWidth + divider.Layout.leftMargin + divider.Layout.rightMargin,
                folderBlock.Layout.preferredWidth, banner.Layout.minimumWidth,
                root.previewOnly ? backToSheetButton.implicitWidth : viewSwitch.Layout.preferredWidth,
                shortcutsButton.implicitWidth, openFolderButton.implicitWidth]
            readonly property bool showsWordmark: HeaderLayout.showsWordmark(width, fixedWidths, spacing,
                                                                             wordmark.implicitWidth, credits.implicitWidth)
            readonly property bool showsCredits: HeaderLayout.showsCredits(width, fixedWidths, spacing,
                                                                           wordmark.implicitWidth, credits.implicitWidth)

            Image {
                id: logo
                objectName: "brandLogo"
                source: "qrc:/Kestrane/resources/KestraneLogo.png"
                sourceSize: Qt.size(112, 112)
                fillMode: Image.PreserveAspectFit
                Layout.preferredWidth: 56
                Layout.preferredHeight: 56
                Layout.maximumHeight: band.height - 12
                Accessible.name: "Kestrane"
            }

            Column {
                id: wordmark
                objectName: "wordmark"
                visible: headerRow.showsWordmark
                spacing: 1
                Label {
                    text: "KESTRANE"
                    color: Theme.primaryText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    font.letterSpacing: 3
                }
                Label {
                    text: "CULLING"
                    color: Theme.secondaryText
                    font.pixelSize: 9
                    font.weight: Font.Medium
                    font.letterSpacing: 4
                }
            }

            Column {
                id: credits
                objectName: "credits"
                visible: headerRow.showsCredits
                spacing: 3
                Layout.preferredWidth: Math.ceil(implicitWidth)
                Label {
                    text: "Selección rápida de fotos"
                    color: Theme.secondaryText
                    font.pixelSize: Theme.caption
                }
                Label {
                    text: "Los originales nunca se tocan"
                    color: Theme.secondaryText
                    font.pixelSize: Theme.caption2
                }
            }

            Rectangle {
                id: divider
                Layout.preferredWidth: 1
                Layout.preferredHeight: 28
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                color: Theme.separator
            }

            // A folder's name and count take at most 220 (a longer name is elided); the header's
            // own texts, shown while no folder is open, are never cut.
            Column {
                id: folderBlock
                objectName: "folderBlock"
                spacing: 3
                Layout.preferredWidth: HeaderLayout.folderBlockWidth(folderName.implicitWidth,
                                                                     Math.max(folderCounts.implicitWidth, widestCounts.advanceWidth),
                                                                     root.library.folder.length === 0)
                // The count line as wide as it gets for this folder, so that the header keeps its
                // blocks while a filter changes the first number.
                TextMetrics {
                    id: widestCounts
                    font: folderCounts.font
                    text: root.library.folder.length > 0
                          ? "%1 de %1 fotos".arg(root.library.photoCount) : ""
                }
                Label {
                    id: folderName
                    objectName: "folderName"
                    width: parent.width
                    text: root.library.folder.length > 0 ? root.lastComponent(root.library.folder)
                                                         : "Tu próxima selección empieza aquí"
                    textFormat: Text.PlainText
                    color: Theme.primaryText
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    wrapMode: Text.NoWrap
                }
                Label {
                    id: folderCounts
                    objectName: "folderCounts"
                    width: parent.width
                    text: root.library.folder.length > 0
                          ? "%1 de %2 fotos".arg(root.library.visibleCount).arg(root.library.photoCount)
                          : "Explorador de fotografías • Linux"
                    color: Theme.secondaryText
                    font.pixelSize: Theme.caption
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                }
            }

            // The banner: the guide shipped with the program (its README). It takes the remaining
            // width, at least 200; every line it shows fits its least width whole.
            Rectangle {
                id: banner
                objectName: "galleryBanner"
                Layout.fillWidth: true
                Layout.minimumWidth: 200
                Layout.preferredHeight: 52
                Layout.maximumHeight: Math.max(20, band.height - 12)
                radius: 9
                border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6)
                border.width: 1
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.55) }
                    GradientStop { position: 1; color: "#201a12" }
                }
                readonly property bool showsHeadline: HeaderLayout.showsHeadline(width)
                readonly property bool showsCapsule: HeaderLayout.showsCallToActionCapsule(width)
                // Empty when the program was shipped without its guide: the banner is then no link.
                readonly property url address: ProgramGuide.address
                readonly property bool linked: address.toString().length > 0
                Accessible.role: linked ? Accessible.Link : Accessible.StaticText
                Accessible.name: "Guía de Kestrane: uso, atajos y límites conocidos"
                ToolTip.visible: bannerArea.containsMouse
                ToolTip.text: linked ? "Abre la guía de Kestrane (README.md) que acompaña al programa"
                                     : "La guía de Kestrane (README.md) no se instaló con el programa"
                ToolTip.delay: 600

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 10

                    // The artwork: four tiles of a contact sheet.
                    Grid {
                        columns: 2
                        spacing: 3
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 44
                        Accessible.ignored: true
                        Repeater {
                            model: 4
                            Rectangle {
                                required property int index
                                width: 20
                                height: 20
                                radius: 4
                                color: index === 1 ? Theme.accent : Qt.rgba(1, 1, 1, 0.18 + 0.08 * index)
                            }
                        }
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: 1
                        Label {
                            objectName: "bannerHeadline"
                            visible: banner.showsHeadline
                            width: parent.width
                            text: "Guía de Kestrane"
                            color: Theme.primaryText
                            font.pixelSize: HeaderLayout.headlineSize(banner.width)
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "bannerLine"
                            width: parent.width
                            text: banner.showsHeadline ? "Uso, atajos, XMP y límites conocidos" : "Guía de Kestrane"
                            color: Theme.secondaryText
                            font.pixelSize: Theme.caption
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "bannerCallToActionLine"
                            visible: banner.linked && !banner.showsCapsule
                            width: parent.width
                            text: "Leer la guía →"
                            color: Theme.accent
                            font.pixelSize: Theme.caption
                            elide: Text.ElideRight
                        }
                    }
                    Rectangle {
                        objectName: "bannerCallToActionCapsule"
                        visible: banner.linked && banner.showsCapsule
                        Layout.preferredWidth: capsuleText.implicitWidth + 20
                        Layout.preferredHeight: 22
                        radius: 11
                        color: Theme.accent
                        Label {
                            id: capsuleText
                            anchors.centerIn: parent
                            text: "Leer la guía"
                            color: "black"
                            font.pixelSize: Theme.caption
                            font.weight: Font.DemiBold
                        }
                    }
                }
                MouseArea {
                    id: bannerArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: banner.linked ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: if (banner.linked) Qt.openUrlExternally(banner.address)
                }
            }

            // The main window's view switch: single preview or contact sheet.
            Rectangle {
                id: viewSwitch
                objectName: "viewSwitch"
                visible: !root.previewOnly
                Layout.preferredWidth: 90
                Layout.preferredHeight: 24
                radius: 6
                color: Theme.controlBackground
                border.color: Qt.rgba(1, 1, 1, 0.16)
                ToolTip.visible: previewSegment.hovered || sheetSegment.hovered
                ToolTip.text: "Vista previa / hoja de contactos · G"
                ToolTip.delay: 600

                Row {
                    anchors.fill: parent
                    ViewSegment {
                        id: previewSegment
                        objectName: "viewSwitchPreview"
                        chosen: !root.library.showSheet
                        Accessible.name: "Vista previa"
                        onClicked: root.library.showSheet = false
                        // One large picture.
                        contentItem: Item {
                            Rectangle {
                                anchors.centerIn: parent
                                width: 16
                                height: 11
                                radius: 2
                                color: "transparent"
                                border.width: 1.5
                                border.color: previewSegment.ink
                            }
                        }
                    }
                    ViewSegment {
                        id: sheetSegment
                        objectName: "viewSwitchSheet"
                        chosen: root.library.showSheet
                        Accessible.name: "Hoja de contactos"
                        onClicked: root.library.showSheet = true
                        // A grid of two by two.
                        contentItem: Item {
                            Grid {
                                anchors.centerIn: parent
                                columns: 2
                                spacing: 2
                                Repeater {
                                    model: 4
                                    Rectangle {
                                        width: 6
                                        height: 5
                                        radius: 1
                                        color: sheetSegment.ink
                                    }
                                }
                            }
                        }
                    }
                }
            }
            Button {
                id: backToSheetButton
                objectName: "backToSheetButton"
                visible: root.previewOnly
                text: "Hoja de contactos"
                onClicked: if (root.shell) root.shell.closePreviewWindow()
            }
            Button {
                id: shortcutsButton
                objectName: "shortcutsButton"
                text: "⌨ Atajos"
                ToolTip.visible: hovered
                ToolTip.text: "Ajustes de teclado y ratón"
                ToolTip.delay: 600
                onClicked: if (root.shell) root.shell.openSettingsWindow()
            }
            Button {
                id: openFolderButton
                objectName: "openFolderButton"
                text: "Abrir carpeta"
                font.weight: Font.DemiBold
                leftPadding: 12
                rightPadding: 12
                background: Rectangle {
                    implicitHeight: 28
                    radius: 6
                    color: openFolderButton.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent
                }
                contentItem: Row {
                    spacing: 7
                    NavigatorFolderIcon {
                        objectName: "openFolderIcon"
                        anchors.verticalCenter: parent.verticalCenter
                        color: "black"
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: openFolderButton.text
                        font: openFolderButton.font
                        color: "black"
                    }
                }
                onClicked: root.library.chooseFolder()
            }
        }
    }

    // The resize handle: drag to change the header's height, double click to reset it.
    Rectangle {
        id: handle
        objectName: "headerResizeHandle"
        Layout.fillWidth: true
        Layout.preferredHeight: 6
        color: Qt.rgba(1, 1, 1, 0.035)
        Accessible.role: Accessible.Slider
        Accessible.name: "Altura de cabecera"
        Accessible.description: HeaderLayout.accessibleValue
        Accessible.onIncreaseAction: HeaderLayout.increment()
        Accessible.onDecreaseAction: HeaderLayout.decrement()
        ToolTip.visible: handleArea.containsMouse && !handleArea.dragging
        ToolTip.text: "Arrastra para ajustar la cabecera. Doble clic para restablecer."
        ToolTip.delay: 800

        Rectangle {
            anchors.centerIn: parent
            width: 32
            height: 2
            radius: 1
            color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.5)
        }

        MouseArea {
            id: handleArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.SizeVerCursor
            property point pressScene
            property bool dragging: false
            property real dragStart: NaN

            onPressed: (mouse) => {
                pressScene = mapToItem(null, mouse.x, mouse.y)
                dragging = false
                dragStart = NaN
            }
            onPositionChanged: (mouse) => {
                if (!pressed)
                    return
                const scene = mapToItem(null, mouse.x, mouse.y)
                const dx = scene.x - pressScene.x
                const dy = scene.y - pressScene.y
                if (!dragging && Math.sqrt(dx * dx + dy * dy) < 3)
                    return
                dragging = true
                dragStart = HeaderLayout.dragChanged(dragStart, dy)
            }
            onReleased: {
                dragging = false
                dragStart = NaN
            }
            onCanceled: {
                dragging = false
                dragStart = NaN
            }
            onDoubleClicked: HeaderLayout.resetHeight()
        }
    }
}
