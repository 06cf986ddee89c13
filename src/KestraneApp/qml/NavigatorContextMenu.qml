import QtQuick
import QtQuick.Controls
import Kestrane

// The one context menu of the sidebar's folder rows, opened for one folder at a time: the Finder
// label submenu, then "Nueva carpeta…" and the favourite toggle (tree rows), or the favourite
// toggle first (favourite and recent rows).
Menu {
    id: menu
    property NavigatorModel navigator
    property string path: ""
    property bool entryRow: false
    // The eight texts of the label submenu (FolderTreeModel.labelMenuTexts).
    property var labelTexts: []
    // The submenu's own entry in this menu.
    delegate: MenuEntry {}

    function openFor(folder, isEntry) {
        path = folder
        entryRow = isEntry
        popup()
    }

    function newFolder() {
        navigator.newName = "Selección"
        navigator.createParent = menu.path
    }

    Menu {
        id: labelMenu
        objectName: "labelMenu"
        title: "Etiqueta de Finder"
        Instantiator {
            model: menu.labelTexts
            delegate: MenuEntry {
                required property int index
                required property string modelData
                text: modelData
                onTriggered: menu.navigator.setLabel(index, menu.path)
            }
            onObjectAdded: (index, object) => labelMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => labelMenu.removeItem(object)
        }
    }
    MenuSeparator {}
    MenuEntry {
        objectName: "firstItem"
        text: menu.entryRow ? "Añadir / quitar de favoritos" : "Nueva carpeta…"
        onTriggered: menu.entryRow ? menu.navigator.favorite(menu.path) : menu.newFolder()
    }
    MenuEntry {
        objectName: "secondItem"
        text: menu.entryRow ? "Nueva carpeta…" : "Añadir / quitar de favoritos"
        onTriggered: menu.entryRow ? menu.newFolder() : menu.navigator.favorite(menu.path)
    }
}
