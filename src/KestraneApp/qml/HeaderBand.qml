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
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            spacing: 12

            Image {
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

            // The credits give way first when the window is narrow.
            Column {
                objectName: "credits"
                spacing: 3
                clip: true
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.maximumWidth: implicitWidth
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
                Layout.preferredWidth: 1
                Layout.preferredHeight: 28
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                color: Theme.separator
            }

            Column {
                objectName: "folderBlock"
                spacing: 3
                Layout.fillWidth: true
                Layout.minimumWidth: Math.min(120, Layout.maximumWidth)
                Layout.maximumWidth: Math.min(220, Math.max(folderName.implicitWidth, folderCounts.implicitWidth))
                Label {
                    id: folderName
                    objectName: "folderName"
                    width: parent.width
                    text: root.library.folder.length > 0 ? root.lastComponent(root.library.folder)
                                                         : "Tu próxima selección empieza aquí"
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

            // The banner for the gallery product; it takes the remaining width, at least 200.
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
                readonly property string address: "https://kestrane.example/galeria"
                Accessible.name: "Kestrane Galería: publica tus selecciones"
                ToolTip.visible: bannerArea.containsMouse
                ToolTip.text: "Abre la página de Kestrane Galería en el navegador"
                ToolTip.delay: 600

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 10

                    // The gallery artwork: four tiles.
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
                        clip: true
                        Label {
                            objectName: "bannerHeadline"
                            visible: banner.showsHeadline
                            width: parent.width
                            text: "Kestrane Galería"
                            color: Theme.primaryText
                            font.pixelSize: HeaderLayout.headlineSize(banner.width)
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Label {
                            width: parent.width
                            text: "Comparte tus mejores fotos en una galería web"
                            color: Theme.secondaryText
                            font.pixelSize: Theme.caption
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "bannerCallToActionLine"
                            visible: !banner.showsCapsule
                            width: parent.width
                            text: "Descubrir Galería →"
                            color: Theme.accent
                            font.pixelSize: Theme.caption
                            elide: Text.ElideRight
                        }
                    }
                    Rectangle {
                        objectName: "bannerCallToActionCapsule"
                        visible: banner.showsCapsule
                        Layout.preferredWidth: capsuleText.implicitWidth + 20
                        Layout.preferredHeight: 22
                        radius: 11
                        color: Theme.accent
                        Label {
                            id: capsuleText
                            anchors.centerIn: parent
                            text: "Descubrir Galería"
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
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Qt.openUrlExternally(banner.address)
                }
            }

            // The main window's view switch: single preview or contact sheet.
            Row {
                objectName: "viewSwitch"
                visible: !root.previewOnly
                Layout.preferredWidth: 90
                spacing: 0
                ToolTip.visible: previewSegment.hovered || sheetSegment.hovered
                ToolTip.text: "Vista previa / hoja de contactos · G"
                ToolTip.delay: 600
                Button {
                    id: previewSegment
                    palette.button: checked ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.45)
                                            : Theme.controlBackground
                    objectName: "viewSwitchPreview"
                    width: 45
                    checkable: true
                    checked: !root.library.showSheet
                    text: "▭"
                    onClicked: root.library.showSheet = false
                }
                Button {
                    id: sheetSegment
                    palette.button: checked ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.45)
                                            : Theme.controlBackground
                    objectName: "viewSwitchSheet"
                    width: 45
                    checkable: true
                    checked: root.library.showSheet
                    text: "⊞"
                    onClicked: root.library.showSheet = true
                }
            }
            Button {
                objectName: "backToSheetButton"
                visible: root.previewOnly
                text: "Hoja de contactos"
                onClicked: if (root.shell) root.shell.closePreviewWindow()
            }
            Button {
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
                palette.buttonText: "black"
                background: Rectangle {
                    implicitWidth: 100
                    implicitHeight: 28
                    radius: 6
                    color: openFolderButton.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent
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
