import QtQuick
import QtQuick.Controls
import Kestrane

// The one-button alert of `folderError`: shown while it is set; closing it in any way empties it,
// but only while it still holds the text this alert was opened for.
Dialog {
    id: alert

    required property LibraryModel library
    property string shownText: ""

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    width: 420
    padding: 20
    closePolicy: Popup.CloseOnEscape
    // The keys go to the alert while it is open; Return answers its one button.
    focus: true

    function sync() {
        if (library.folderError !== "") {
            shownText = library.folderError
            open()
        } else {
            close()
        }
    }
    Component.onCompleted: sync()
    Connections {
        target: alert.library
        function onFolderErrorChanged() { alert.sync() }
    }
    onClosed: AlertDismissal.dismissFolderError(library, shownText)

    background: Rectangle {
        color: Theme.controlBackground
        radius: 10
        border.color: Theme.separator
    }

    contentItem: Column {
        spacing: 12
        focus: true
        Keys.onReturnPressed: alert.close()
        Keys.onEnterPressed: alert.close()
        Label {
            width: parent.width
            text: "Kestrane"
            font.pixelSize: Theme.headline
            font.bold: true
            color: Theme.primaryText
        }
        Label {
            objectName: "folderErrorMessage"
            width: parent.width
            wrapMode: Text.Wrap
            text: alert.library.folderError
            font.pixelSize: Theme.body
            color: Theme.primaryText
        }
        Button {
            objectName: "folderErrorAccept"
            anchors.right: parent.right
            text: "Aceptar"
            highlighted: true
            onClicked: alert.close()
        }
    }
}
