import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrane

// The folder sidebar: header (refresh, new folder), folder order, the favourite, open-folder,
// locations and recent sections, the footer of the current folder and the hint, with the
// "Nueva carpeta" and "Carpeta" dialogs. It keeps no state: everything comes from `navigator`
// and `library`, and the dialogs are open exactly while navigator.createParent / navigator.message
// are set. The composer gives it its width (200 to 520, 245 preferred) and its height.
Item {
    id: root
    property NavigatorModel navigator
    property FolderOpening library

    // The column it wants from the composer: at least 200, ideally 245, at most 520 wide.
    readonly property int minimumWidth: 200
    readonly property int preferredWidth: 245
    readonly property int maximumWidth: 520
    implicitWidth: preferredWidth
    implicitHeight: 600

    // The folder the footer and the new-folder button act on.
    readonly property string currentFolder: navigator && navigator.selected.length > 0
                                            ? navigator.selected
                                            : (library ? library.folder : "")

    function proposeNewFolder() {
        navigator.createParent = root.currentFolder
        navigator.newName = "Selección"
    }

    function goUp() {
        const parentFolder = locationsModel.parentFolder(root.currentFolder)
        if (parentFolder.length === 0)
            return
        navigator.selected = parentFolder
        const expanded = navigator.expanded
        if (expanded.indexOf(parentFolder) < 0)
            expanded.push(parentFolder)
        navigator.expanded = expanded
        navigator.load(parentFolder)
    }

    // Every activation of the application re-reads labels, locations and expanded folders.
    ApplicationActivation {
        objectName: "applicationActivation"
        onActivated: {
            if (root.navigator && root.visible)
                root.navigator.refresh()
        }
    }

    FolderTreeModel { id: favoritesModel; navigator: root.navigator; source: FolderTreeModel.Favorites }
    FolderTreeModel {
        id: openFolderModel
        navigator: root.navigator
        source: FolderTreeModel.OpenFolder
        folder: root.library ? root.library.folder : ""
    }
    FolderTreeModel { id: locationsModel; navigator: root.navigator; source: FolderTreeModel.Locations }
    FolderTreeModel { id: recentModel; navigator: root.navigator; source: FolderTreeModel.Recent }

    NavigatorContextMenu {
        id: folderMenu
        objectName: "contextMenu"
        navigator: root.navigator
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "CARPETAS"
                font.pixelSize: Theme.caption
                font.bold: true
                color: Theme.primaryText
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "refreshButton"
                text: "↻"
                font.pixelSize: 15
                ToolTip.visible: hovered
                ToolTip.text: "Actualizar"
                onClicked: root.navigator.refresh()
            }
            ToolButton {
                id: newFolderButton
                objectName: "newFolderButton"
                // A folder with a plus badge.
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 16
                    NavigatorFolderIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        color: newFolderButton.enabled ? Theme.primaryText : Theme.tertiaryText
                    }
                    Text {
                        x: 15
                        anchors.verticalCenter: parent.verticalCenter
                        text: "+"
                        font.pixelSize: 13
                        font.bold: true
                        color: newFolderButton.enabled ? Theme.primaryText : Theme.tertiaryText
                    }
                }
                enabled: root.currentFolder.length > 0
                ToolTip.visible: hovered
                ToolTip.text: "Nueva carpeta"
                onClicked: root.proposeNewFolder()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            ComboBox {
                objectName: "orderPicker"
                Layout.fillWidth: true
                Accessible.name: "Ordenar carpetas"
                model: ["Nombre", "Fecha de creación"]
                currentIndex: root.navigator && root.navigator.dateOrder ? 1 : 0
                onActivated: (index) => root.navigator.dateOrder = index === 1
                // A drawn arrow: the style's arrow image would hold a scene-graph texture for the whole run.
                indicator: Text {
                    x: parent.width - width - 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: "▾"
                    color: Theme.primaryText
                    font.pixelSize: 12
                }
            }
            ToolButton {
                objectName: "invertButton"
                text: root.navigator && root.navigator.descending ? "↓" : "↑"
                font.pixelSize: 14
                ToolTip.visible: hovered
                ToolTip.text: "Invertir orden"
                onClicked: root.navigator.descending = !root.navigator.descending
            }
        }

        // One lazily filled list for all four sections: only the rows on screen exist as items,
        // however many sub-folders an expanded folder has.
        ListView {
            id: folderList
            objectName: "folderList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 5
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: OverflowScrollBar { objectName: "folderListScrollBar" }
            model: SidebarListModel {
                id: sidebarModel
                favorites: favoritesModel
                openFolder: openFolderModel
                locations: locationsModel
                recent: recentModel
            }
            delegate: SidebarRow {
                navigator: root.navigator
                library: root.library
                contextMenu: folderMenu
                clickGuard: doubleClickGuard
            }
        }

        ColumnLayout {
            id: footer
            objectName: "footer"
            visible: root.currentFolder.length > 0
            Layout.fillWidth: true
            spacing: 6

            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }
            TextEdit {
                objectName: "footerPath"
                Layout.fillWidth: true
                Layout.maximumHeight: 3 * fontMetrics.lineSpacing
                clip: true
                text: root.currentFolder
                readOnly: true
                selectByMouse: true
                // Taking the focus would stop the window's shortcuts.
                activeFocusOnPress: false
                wrapMode: TextEdit.WrapAnywhere
                color: Theme.secondaryText
                selectionColor: Theme.accent
                font.pixelSize: Theme.caption2
                FontMetrics { id: fontMetrics; font.pixelSize: Theme.caption2 }
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "upButton"
                    text: "Subir un nivel"
                    font.pixelSize: Theme.caption
                    onClicked: root.goUp()
                }
                Button {
                    objectName: "favoriteButton"
                    text: root.navigator && root.navigator.favorites.indexOf(root.currentFolder) >= 0
                          ? "Quitar de favoritos" : "Añadir a favoritos"
                    font.pixelSize: Theme.caption
                    onClicked: root.navigator.favorite(root.currentFolder)
                }
            }
        }

        Label {
            objectName: "hint"
            Layout.fillWidth: true
            text: "Un clic selecciona; doble clic abre una pestaña. Las flechas despliegan las carpetas."
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption2
            color: Theme.secondaryText
        }
    }

    // With nothing selected, the first click of a double click on a row near the bottom of the
    // list brings up the footer under the pointer (the list gets shorter). For the double-click
    // interval after a row's click, a press on the footer inside that row's place is the second
    // click of a double click on the row, and opens it, as the row's own double click does.
    MouseArea {
        id: doubleClickGuard
        objectName: "doubleClickGuard"
        x: column.x + footer.x
        y: column.y + footer.y
        width: footer.width
        height: footer.visible ? footer.height : 0
        enabled: guardTimer.running || pressed
        property string rowPath: ""
        property rect rowPlace

        function rowClicked(path, button) {
            rowPath = path
            rowPlace = button.mapToItem(root, 0, 0, button.width, button.height)
            guardTimer.restart()
        }

        onPressed: (mouse) => {
            const point = mapToItem(root, mouse.x, mouse.y)
            const inRow = point.x >= rowPlace.x && point.x < rowPlace.x + rowPlace.width
                          && point.y >= rowPlace.y && point.y < rowPlace.y + rowPlace.height
            mouse.accepted = inRow
            if (inRow && root.library)
                root.library.openPath(rowPath)
        }

        Timer {
            id: guardTimer
            interval: Qt.styleHints.mouseDoubleClickInterval
        }
    }

    // "Nueva carpeta": open exactly while navigator.createParent is set.
    Dialog {
        id: newFolderDialog
        objectName: "newFolderDialog"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(320, root.Window.window ? root.Window.window.width - 20 : 320)
        closePolicy: Popup.CloseOnEscape
        property string openedFor: ""

        contentItem: ColumnLayout {
            spacing: 10
            Label { text: "Nueva carpeta"; font.bold: true; font.pixelSize: Theme.headline; color: Theme.primaryText }
            Label {
                objectName: "newFolderMessage"
                Layout.fillWidth: true
                text: root.navigator ? root.navigator.createParent : ""
                wrapMode: Text.WrapAnywhere
                font.pixelSize: Theme.callout
                color: Theme.secondaryText
            }
            TextField {
                id: nameField
                objectName: "newFolderName"
                Layout.fillWidth: true
                placeholderText: "Nombre de la carpeta"
                text: root.navigator ? root.navigator.newName : ""
                onTextEdited: root.navigator.newName = text
                onAccepted: root.navigator.create()
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Button {
                    objectName: "cancelButton"
                    text: "Cancelar"
                    onClicked: root.navigator.createParent = ""
                }
                // A plain button: create() must see the parent before the dialog closes.
                Button {
                    objectName: "createButton"
                    text: "Crear"
                    highlighted: true
                    onClicked: root.navigator.create()
                }
            }
        }

        onOpened: nameField.forceActiveFocus()
        onClosed: {
            if (root.navigator && root.navigator.createParent.length > 0
                    && root.navigator.createParent === openedFor)
                root.navigator.createParent = ""
            openedFor = ""
        }
    }

    // "Carpeta": open exactly while navigator.message is set.
    Dialog {
        id: messageDialog
        objectName: "messageDialog"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(320, root.Window.window ? root.Window.window.width - 20 : 320)
        closePolicy: Popup.CloseOnEscape
        // The keys go to the alert while it is open; Return answers "Aceptar".
        focus: true
        property string openedFor: ""

        contentItem: ColumnLayout {
            spacing: 10
            focus: true
            Keys.onReturnPressed: root.navigator.message = ""
            Keys.onEnterPressed: root.navigator.message = ""
            Label { text: "Carpeta"; font.bold: true; font.pixelSize: Theme.headline; color: Theme.primaryText }
            Label {
                objectName: "messageText"
                Layout.fillWidth: true
                text: root.navigator ? root.navigator.message : ""
                wrapMode: Text.Wrap
                font.pixelSize: Theme.callout
                color: Theme.primaryText
            }
            Button {
                objectName: "okButton"
                Layout.alignment: Qt.AlignRight
                text: "Aceptar"
                highlighted: true
                onClicked: root.navigator.message = ""
            }
        }

        onClosed: {
            if (root.navigator && root.navigator.message.length > 0 && root.navigator.message === openedFor)
                root.navigator.message = ""
            openedFor = ""
        }
    }

    function syncDialogs() {
        if (!navigator)
            return
        const parentFolder = navigator.createParent
        if (parentFolder.length > 0) {
            newFolderDialog.openedFor = parentFolder
            if (!newFolderDialog.opened)
                newFolderDialog.open()
        } else if (newFolderDialog.visible) {
            newFolderDialog.close()
        }
        const message = navigator.message
        if (message.length > 0) {
            messageDialog.openedFor = message
            if (!messageDialog.opened)
                messageDialog.open()
        } else if (messageDialog.visible) {
            messageDialog.close()
        }
    }

    Connections {
        target: root.navigator
        function onCreateParentChanged() { root.syncDialogs() }
        function onMessageChanged() { root.syncDialogs() }
    }
    Component.onCompleted: syncDialogs()
    onNavigatorChanged: syncDialogs()
}
