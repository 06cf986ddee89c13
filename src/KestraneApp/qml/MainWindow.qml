import QtQuick
import QtQuick.Controls
import Kestrane

// The main window: the composed content with `previewOnly` false and the menus. No menu item has
// a key equivalent; keys reach the actions through the window's event catcher. Closing the
// window is the quit request.
ApplicationWindow {
    id: window
    required property LibraryModel library
    required property var shell

    title: "Kestrane Culling — selección rápida, originales intactos"
    width: 1380
    height: 880
    minimumWidth: 1040
    minimumHeight: 680
    color: Theme.background

    palette.window: Theme.background
    palette.windowText: Theme.primaryText
    palette.base: "#232427"
    palette.alternateBase: "#2a2b2e"
    palette.text: Theme.primaryText
    palette.button: Theme.controlBackground
    palette.buttonText: Theme.primaryText
    palette.brightText: "#ffffff"
    palette.highlight: Theme.accent
    palette.highlightedText: "#000000"
    palette.placeholderText: Theme.tertiaryText
    palette.toolTipBase: "#2b2d30"
    palette.toolTipText: Theme.primaryText
    palette.light: "#3a3c40"
    palette.midlight: "#333539"
    palette.mid: "#2a2b2e"
    palette.dark: "#151618"
    palette.shadow: "#000000"

    onClosing: (close) => {
        close.accepted = false
        window.shell.requestQuit()
    }

    menuBar: MenuBar {
        objectName: "menuBar"
        Menu {
            objectName: "fileMenu"
            title: "Archivo"
            MenuEntry {
                objectName: "menuOpenFolder"
                text: "Abrir carpeta de fotos…"
                onTriggered: window.library.chooseFolder()
            }
            MenuEntry {
                objectName: "menuReload"
                text: "Actualizar carpeta"
                enabled: window.library.folder.length > 0
                onTriggered: window.library.reload()
            }
            MenuEntry {
                objectName: "menuSave"
                text: "Guardar XMP"
                enabled: window.library.dirtyCount > 0
                onTriggered: window.library.savePending()
            }
            MenuSeparator {}
            MenuEntry {
                objectName: "menuQuit"
                text: "Salir"
                onTriggered: window.shell.requestQuit()
            }
        }
        Menu {
            objectName: "photosMenu"
            title: "Fotografías"
            MenuEntry {
                objectName: "menuToggleSheet"
                text: window.library.showSheet ? "Vista previa individual" : "Hoja de contactos"
                onTriggered: window.library.showSheet = !window.library.showSheet
            }
            MenuEntry {
                objectName: "menuOpenPreview"
                text: "Abrir vista previa grande"
                onTriggered: window.library.previewRequest = window.library.previewRequest + 1
            }
            MenuEntry {
                objectName: "menuNext"
                text: "Foto siguiente"
                onTriggered: window.library.move(1)
            }
            MenuEntry {
                objectName: "menuPrevious"
                text: "Foto anterior"
                onTriggered: window.library.move(-1)
            }
        }
    }

    ContentView {
        objectName: "contentView"
        anchors.fill: parent
        library: window.library
        previewOnly: false
        shell: window.shell
    }
}
