import QtQuick
import QtQuick.Controls
import Kestrane

// The one context menu of the sidebar's folder rows, opened for one folder at a time: the colour
// label submenu, then "Nueva carpeta…" and the favourite toggle (tree rows), or the favourite
// toggle first (favourite and recent rows).
Menu {
    // Not "menu": inside a menu item that name is the item's own `menu` property.
    id: folderMenu
    property NavigatorModel navigator
    property string path: ""
    property bool entryRow: false
    // The submenu's own entry in this menu.
    delegate: MenuEntry {}

    function openFor(folder, isEntry) {
        path = folder
        entryRow = isEntry
        popup()
    }

    function newFolder() {
        navigator.newName = "Selección"
        navigator.createParent = folderMenu.path
    }

    Menu {
        id: labelMenu
        objectName: "labelMenu"
        title: "Etiqueta de color"
        Instantiator {
            model: folderMenu.navigator ? folderMenu.navigator.labelMenu : []
            // The symbol is drawn, not typed: the emoji font has no grey circle (its "⚪" is a
            // hollow white ring), so every colour is the dot the folder row shows.
            delegate: MenuEntry {
                id: labelItem
                required property int index
                required property var modelData
                objectName: "labelItem" + index
                text: modelData.text
                contentItem: Row {
                    spacing: 8
                    Rectangle {
                        objectName: "labelSymbol"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        radius: 6
                        color: labelItem.index === 0 ? "transparent" : labelItem.modelData.color
                        border.width: labelItem.index === 0 ? 1.5 : 0
                        border.color: nameText.color
                    }
                    Text {
                        id: nameText
                        anchors.verticalCenter: parent.verticalCenter
                        text: labelItem.modelData.name
                        font: labelItem.font
                        color: !labelItem.enabled ? Theme.disabledText
                                                  : labelItem.down || labelItem.highlighted ? Theme.highlightedText
                                                                                            : Theme.primaryText
                    }
                }
                onTriggered: folderMenu.navigator.setLabel(index, folderMenu.path)
            }
            onObjectAdded: (index, object) => labelMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => labelMenu.removeItem(object)
        }
    }
    MenuSeparator {}
    MenuEntry {
        objectName: "firstItem"
        text: folderMenu.entryRow ? "Añadir / quitar de favoritos" : "Nueva carpeta…"
        onTriggered: folderMenu.entryRow ? folderMenu.navigator.favorite(folderMenu.path) : folderMenu.newFolder()
    }
    MenuEntry {
        objectName: "secondItem"
        text: folderMenu.entryRow ? "Nueva carpeta…" : "Añadir / quitar de favoritos"
        onTriggered: folderMenu.entryRow ? folderMenu.newFolder() : folderMenu.navigator.favorite(folderMenu.path)
    }
}
