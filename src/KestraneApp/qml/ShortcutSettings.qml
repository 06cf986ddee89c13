import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Kestrane

// The content of the settings window: the editor of keyboard and mouse shortcuts over the
// shortcut store. Fixed 660 × 650. It keeps no state: every row, the record buttons and the
// message bar read the store; its own event catcher hands the window's keys and extra mouse
// buttons to the store, which takes them only while it records. Leaving the window ends a
// recording; a message and a pending conflict stay.
Item {
    id: root
    property ShortcutStore store

    width: 660
    height: 650
    implicitWidth: 660
    implicitHeight: 650

    ShortcutSettingsModel { id: settings; objectName: "settingsModel"; store: root.store }

    KeyboardInput {
        id: catcher
        objectName: "settingsCatcher"
        capturing: true
        focusToken: 0
        onInput: (event) => { event.accepted = root.store ? root.store.captureEvent(event) : false }
    }

    // Hiding or closing the settings window ends a recording under way.
    readonly property bool windowShown: Window.window !== null && Window.window.visible
    onWindowShownChanged: if (!windowShown) settings.endRecording()
    Component.onDestruction: settings.endRecording()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 14

        Label {
            objectName: "title"
            text: "Atajos — teclado y ratón"
            font.pixelSize: Theme.title2
            font.bold: true
            color: Theme.primaryText
        }

        Label {
            objectName: "help"
            Layout.fillWidth: true
            text: "Los atajos básicos se conservan. Pulsa Añadir para una tecla o botón adicional; pulsa un atajo adicional para cambiarlo. Esc cancela. Algunos controladores convierten los botones laterales en teclas; también se admiten."
            wrapMode: Text.Wrap
            font.pixelSize: Theme.callout
            color: Theme.secondaryText
        }

        ListView {
            id: list
            objectName: "actionList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            topMargin: 5
            bottomMargin: 5
            boundsBehavior: Flickable.StopAtBounds
            model: settings.rows
            ScrollBar.vertical: OverflowScrollBar { objectName: "actionListScrollBar" }

            // A row grows instead of pushing anything out of the fixed window: the title wraps,
            // the triggers wrap onto further lines, and the record button keeps its width.
            delegate: RowLayout {
                id: actionRow
                required property var modelData
                readonly property string action: modelData.action
                readonly property bool isRecording: root.store !== null && root.store.recording === action
                objectName: "row_" + action
                width: list.width - 14
                spacing: 8

                Label {
                    id: actionTitle
                    objectName: "actionTitle"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    text: actionRow.modelData.title
                    wrapMode: Text.Wrap
                    color: Theme.primaryText
                    font.pixelSize: Theme.body
                }

                Flow {
                    id: triggers
                    objectName: "triggers"
                    spacing: 6
                    // As wide as its widest line when the triggers are laid in lines no wider
                    // than what the title leaves (the title keeps up to 200 px of its own, whole
                    // pixels: a text given its fractional width can wrap); never narrower than the
                    // widest trigger.
                    readonly property real room: actionRow.width - recordButton.Layout.preferredWidth
                                                 - 2 * actionRow.spacing
                                                 - Math.min(Math.ceil(actionTitle.implicitWidth) + 1, 200)
                    readonly property real packedWidth: {
                        let widest = 0
                        let line = 0
                        for (let i = 0; i < children.length; ++i) {
                            const w = children[i].implicitWidth
                            if (w <= 0)
                                continue
                            const longer = line === 0 ? w : line + spacing + w
                            if (longer > room && line > 0) {
                                widest = Math.max(widest, line)
                                line = w
                            } else {
                                line = longer
                            }
                        }
                        return Math.max(widest, line)
                    }
                    Layout.preferredWidth: Math.ceil(packedWidth)
                    Layout.preferredHeight: implicitHeight

                    Repeater {
                        model: actionRow.modelData.triggers
                        delegate: RowLayout {
                            id: triggerItem
                            required property var modelData
                            spacing: 2
                            Label {
                                objectName: "basicTrigger"
                                visible: triggerItem.modelData.basic
                                // On the line of the buttons beside it.
                                Layout.preferredHeight: changeButton.implicitHeight
                                verticalAlignment: Text.AlignVCenter
                                text: triggerItem.modelData.display
                                color: Theme.secondaryText
                                font.pixelSize: Theme.body
                                HoverHandler { id: basicHover }
                                ToolTip.visible: basicHover.hovered
                                ToolTip.text: "Atajo básico"
                                ToolTip.delay: 600
                            }
                            Button {
                                id: changeButton
                                objectName: "changeTrigger"
                                visible: !triggerItem.modelData.basic
                                focusPolicy: Qt.NoFocus
                                text: triggerItem.modelData.display
                                font.pixelSize: Theme.callout
                                ToolTip.visible: hovered
                                ToolTip.text: "Cambiar atajo adicional"
                                ToolTip.delay: 600
                                onClicked: settings.startChanging(actionRow.action, triggerItem.modelData.trigger)
                            }
                            ToolButton {
                                objectName: "removeTrigger"
                                visible: !triggerItem.modelData.basic
                                focusPolicy: Qt.NoFocus
                                // The cross in a circle.
                                text: "✕"
                                font.pixelSize: 11
                                contentItem: Text {
                                    text: "✕"
                                    color: Theme.primaryText
                                    font.pixelSize: 10
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                }
                                background: Rectangle {
                                    implicitWidth: 18
                                    implicitHeight: 18
                                    radius: 9
                                    color: parent.hovered ? Theme.separator : "transparent"
                                    border.color: Theme.secondaryText
                                    border.width: 1
                                }
                                ToolTip.visible: hovered
                                ToolTip.text: "Quitar este atajo adicional"
                                ToolTip.delay: 600
                                onClicked: root.store.remove(triggerItem.modelData.trigger)
                            }
                        }
                    }
                }

                Button {
                    id: recordButton
                    objectName: "recordButton"
                    Layout.preferredWidth: 155
                    Layout.minimumWidth: 155
                    Layout.maximumWidth: 155
                    focusPolicy: Qt.NoFocus
                    text: actionRow.isRecording ? "Pulsa tecla / botón…" : "Añadir"
                    highlighted: actionRow.isRecording
                    onClicked: settings.startRecording(actionRow.action)
                }
            }
        }

        RowLayout {
            objectName: "messageBar"
            visible: root.store !== null && root.store.error.length > 0
            Layout.fillWidth: true
            Label {
                objectName: "message"
                Layout.fillWidth: true
                text: root.store ? TriggerText.message(root.store.error) : ""
                wrapMode: Text.Wrap
                color: "orange"
                font.pixelSize: Theme.body
            }
            Button {
                objectName: "replaceButton"
                visible: root.store !== null && root.store.conflict !== undefined && root.store.conflict !== null
                focusPolicy: Qt.NoFocus
                text: "Reemplazar"
                onClicked: root.store.replaceConflict()
            }
            Button {
                objectName: "cancelConflictButton"
                visible: root.store !== null && root.store.conflict !== undefined && root.store.conflict !== null
                focusPolicy: Qt.NoFocus
                text: "Cancelar"
                onClicked: settings.cancelConflict()
            }
        }

        RowLayout {
            objectName: "bottomBar"
            Layout.fillWidth: true
            Button {
                objectName: "importButton"
                focusPolicy: Qt.NoFocus
                text: "Importar…"
                onClicked: root.store.importProfile()
            }
            Button {
                objectName: "exportButton"
                focusPolicy: Qt.NoFocus
                text: "Exportar…"
                onClicked: root.store.exportProfile()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "resetButton"
                focusPolicy: Qt.NoFocus
                text: "Restablecer valores"
                onClicked: root.store.resetToDefaults()
            }
        }
    }
}
