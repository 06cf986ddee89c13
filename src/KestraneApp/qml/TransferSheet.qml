import QtQuick
import QtQuick.Controls
import Kestrane
import QtQuick.Layouts

// The copy/move confirmation sheet (660 x 530): the plan's files with their sizes and the confirm
// button. Shown while the model holds a plan; a new plan replaces the content; closing in any way
// drops the plan it showed (never a newer one) and writes nothing.
Dialog {
    id: sheet

    required property LibraryModel library
    property string shownPlan: ""

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    width: 660
    height: 530
    padding: 24
    closePolicy: Popup.CloseOnEscape

    TransferPlanModel {
        id: plan
        objectName: "transferPlanModel"
        library: sheet.library
        onPlanChanged: sheet.sync()
    }

    function sync() {
        if (plan.hasPlan) {
            shownPlan = plan.planId
            open()
        } else {
            close()
        }
    }
    Component.onCompleted: sync()
    onClosed: plan.dismiss(shownPlan)

    background: Rectangle {
        color: Theme.controlBackground
        radius: 10
        border.color: Theme.separator
    }

    contentItem: ColumnLayout {
        spacing: 16

        Label {
            objectName: "transferTitle"
            text: (plan.isMove ? "Mover " : "Copiar ") + plan.count + " archivos?"
            font.pixelSize: Theme.title2
            font.bold: true
            color: Theme.primaryText
        }
        TextEdit {
            objectName: "transferDestination"
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            text: "Destino: " + plan.destination
            font.pixelSize: Theme.body
            color: Theme.primaryText
            selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "La lista incluye las fotos seleccionadas y sus archivos asociados con el mismo nombre base (XMP, ACR, JPEG y otros). No se sobrescribirá ningún archivo de destino."
            font.pixelSize: Theme.body
            color: Theme.secondaryText
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Qt.rgba(0, 0, 0, 0.25)
            radius: 6
            border.color: Theme.separator

            ListView {
                id: rows
                objectName: "transferRows"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                reuseItems: true
                model: plan
                ScrollBar.vertical: ScrollBar {}
                delegate: Item {
                    required property string name
                    required property string size
                    required property int index
                    width: rows.width
                    height: 26
                    Rectangle {
                        anchors.fill: parent
                        color: index % 2 ? Qt.rgba(1, 1, 1, 0.03) : "transparent"
                    }
                    Label {
                        anchors.left: parent.left
                        anchors.leftMargin: 10
                        anchors.right: sizeText.left
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideMiddle
                        text: parent.name
                        font.pixelSize: Theme.body
                        color: Theme.primaryText
                    }
                    Label {
                        id: sizeText
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.size
                        font.pixelSize: Theme.body
                        color: Theme.secondaryText
                    }
                }
            }
        }
        Label {
            objectName: "transferRecoveryNote"
            visible: plan.isMove
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Al mover, se conservan copias de recuperación en la carpeta oculta .kestrane-move-recovery. Esto ocupa espacio adicional."
            font.pixelSize: Theme.caption
            color: "orange"
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "transferCancel"
                text: "Cancelar"
                onClicked: plan.dismiss(sheet.shownPlan)
            }
            Item { Layout.fillWidth: true }
            Button {
                id: confirmButton
                objectName: "transferConfirm"
                text: plan.isMove ? "Mover archivos" : "Copiar archivos"
                onClicked: sheet.library.confirmTransfer()
                background: Rectangle {
                    implicitWidth: 120
                    implicitHeight: 28
                    radius: 6
                    color: confirmButton.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent
                }
                contentItem: Text {
                    text: confirmButton.text
                    font: confirmButton.font
                    color: "black"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
