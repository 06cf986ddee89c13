import QtQuick
import QtQuick.Controls
import Kestrane

// The alert of a sidecar changed outside the program: load the outside version, merge the edited
// fields, or cancel (the edit stays pending). The answer reaches the model from the button's own
// handler, before the alert closes; closing empties `conflictURL` only while it still names the
// photo this alert was opened for.
Dialog {
    id: alert

    required property LibraryModel library
    property string shownPath: ""

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    width: 460
    padding: 20
    closePolicy: Popup.CloseOnEscape
    // The keys go to the alert while it is open. It has no default button: the first one throws the
    // photo's pending edit away, and a Return typed for the photos behind must not choose it, so
    // Return is taken and answers nothing; Escape cancels.
    focus: true

    function answer(merge) {
        library.resolveConflict(merge)
        close()
    }

    function sync() {
        if (library.conflictURL !== "") {
            shownPath = library.conflictURL
            open()
        } else {
            close()
        }
    }
    Component.onCompleted: sync()
    Connections {
        target: alert.library
        function onConflictURLChanged() { alert.sync() }
    }
    onClosed: AlertDismissal.dismissConflict(library, shownPath)

    background: Rectangle {
        color: Theme.controlBackground
        radius: 10
        border.color: Theme.separator
    }

    contentItem: Column {
        spacing: 12
        focus: true
        Keys.onReturnPressed: (event) => { event.accepted = true }
        Keys.onEnterPressed: (event) => { event.accepted = true }
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: "XMP modificado fuera de Kestrane"
            font.pixelSize: Theme.headline
            font.bold: true
            color: Theme.primaryText
        }
        Label {
            objectName: "conflictMessage"
            width: parent.width
            wrapMode: Text.Wrap
            text: alert.library.metadataStatus
                  + "\nCombinar aplica únicamente los campos que editaste. Cargar descarta tus cambios pendientes de esta foto."
            font.pixelSize: Theme.body
            color: Theme.primaryText
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Button {
                objectName: "conflictLoad"
                text: "Cargar XMP externo"
                onClicked: alert.answer(false)
            }
            Button {
                objectName: "conflictMerge"
                text: "Combinar los campos editados"
                onClicked: alert.answer(true)
            }
            Button {
                objectName: "conflictCancel"
                text: "Cancelar"
                onClicked: alert.close()
            }
        }
    }
}
