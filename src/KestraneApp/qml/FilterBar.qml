import QtQuick
import QtQuick.Controls
import Kestrane
import QtQuick.Layouts

// The filter and sort bar: search, star and colour filters, selection and copy/move in a row that
// scrolls sideways when the window is narrow; order, capture-time window and XMP saving below.
// It keeps nothing but the window's two popover flags; every value is the model's, so both windows
// show the same bar. Disabled while a folder is prepared or its preparation was stopped.
Item {
    id: bar

    required property LibraryModel library
    // Per window: the capture-time popover and the XMP status popover are shown.
    property bool showCaptureFilter: false
    property bool showMetadataStatus: false

    readonly property var orders: ["Fecha de captura", "Nombre", "Fecha de creación", "Tamaño"]

    enabled: !(library.isPreparing || library.preparationCancelled)
    opacity: enabled ? 1 : 0.45
    implicitWidth: 760
    implicitHeight: 4 + firstRows.height + 3 + 24 + 4

    // Where the filters and the selection group do not fit side by side, the selection group takes
    // a line of its own under the filters, still at the right edge, so that every control stays
    // whole and in reach. The filters alone scroll sideways only in a bar narrower than any window.
    readonly property bool selectionWraps: Math.ceil(filters.implicitWidth) + 8 + Math.ceil(selection.implicitWidth)
                                           > width - 24

    // The popovers follow the window's flags; a popup can open only once the bar is in its window.
    function syncPopovers() {
        if (showCaptureFilter !== capturePopover.opened)
            showCaptureFilter ? capturePopover.open() : capturePopover.close()
        if (showMetadataStatus !== statusPopover.opened)
            showMetadataStatus ? statusPopover.open() : statusPopover.close()
    }
    onShowCaptureFilterChanged: syncPopovers()
    onShowMetadataStatusChanged: syncPopovers()
    Component.onCompleted: Qt.callLater(syncPopovers)

    component SmallButton: Button {
        font.pixelSize: Theme.callout
        implicitHeight: 22
        leftPadding: 8
        rightPadding: 8
        topPadding: 2
        bottomPadding: 2
        // Dimmed on its own rule too (the palette has no disabled colours of its own).
        opacity: enabled ? 1 : 0.5
        ToolTip.delay: 700
    }
    component Caption: Label {
        color: Theme.secondaryText
        font.pixelSize: Theme.caption
    }

    Column {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 3

        Item {
            id: firstRows
            objectName: "filterFirstRows"
            width: parent.width
            height: bar.selectionWraps ? 25 + 3 + 25 : 25

            Flickable {
                id: firstRow
                objectName: "filterFirstRow"
                width: bar.selectionWraps ? parent.width : Math.max(0, parent.width - selection.width - 8)
                height: 25
                contentWidth: Math.max(width, Math.ceil(filters.implicitWidth))
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                RowLayout {
                    id: filters
                    width: firstRow.contentWidth
                    height: firstRow.height
                    spacing: 8

                    TextField {
                        objectName: "searchField"
                        Layout.preferredWidth: 155
                        implicitHeight: 22
                        topPadding: 2
                        bottomPadding: 2
                        font.pixelSize: Theme.callout
                        placeholderText: "Buscar por nombre"
                        Accessible.name: "Filtrar por nombre"
                        text: bar.library.search
                        onTextEdited: bar.library.search = text
                    }
                    Caption { text: "Estrellas ≥" }
                    Repeater {
                        model: 6
                        delegate: Button {
                            required property int index
                            objectName: "ratingFilter" + index
                            flat: true
                            padding: 3
                            implicitHeight: 20
                            font.pixelSize: Theme.callout
                            text: index === 0 ? "Todas" : index + "★"
                            readonly property bool chosen: bar.library.minimumRating === index
                            background: Rectangle {
                                radius: 4
                                color: parent.chosen ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.25)
                                                     : "transparent"
                            }
                            contentItem: Text {
                                text: parent.text
                                font: parent.font
                                color: Theme.primaryText
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            onClicked: bar.library.minimumRating = index
                        }
                    }
                    Rectangle {
                        Layout.preferredWidth: 1
                        Layout.preferredHeight: 20
                        color: Theme.separator
                    }
                    SmallButton {
                        objectName: "allColours"
                        flat: true
                        text: "Todos los colores"
                        onClicked: bar.library.labelFilter = ""
                    }
                    Repeater {
                        model: Theme.labels
                        delegate: AbstractButton {
                            required property string modelData
                            objectName: "labelFilter_" + modelData
                            readonly property bool chosen: bar.library.labelFilter === modelData
                            implicitWidth: 14
                            implicitHeight: 14
                            Accessible.name: "Filtrar: " + Theme.labelTitle(modelData)
                            ToolTip.text: Accessible.name
                            ToolTip.visible: hovered
                            ToolTip.delay: 700
                            hoverEnabled: true
                            background: Rectangle {
                                radius: 7
                                color: Theme.labelColor(parent.modelData)
                                border.width: 2
                                border.color: parent.chosen ? "white" : "transparent"
                            }
                            onClicked: bar.library.labelFilter = chosen ? "" : modelData
                        }
                    }
                    Item { Layout.fillWidth: true }
                }
            }
            // A vertical wheel scrolls the filters sideways too, while they overflow.
            MouseArea {
                anchors.fill: firstRow
                acceptedButtons: Qt.NoButton
                onWheel: (wheel) => {
                    if (firstRow.contentWidth <= firstRow.width) {
                        wheel.accepted = false
                        return
                    }
                    const hand = ViewGeometry.wheelHandDelta(wheel.angleDelta, wheel.pixelDelta, true,
                                                             Qt.styleHints.wheelScrollLines)
                    firstRow.contentX = ViewGeometry.stripScrolledX(firstRow.contentX, hand.x, firstRow.width,
                                                                    firstRow.contentWidth)
                }
            }

            // The selection group: at the right end of the filters' line, or of a line of its own.
            RowLayout {
                id: selection
                objectName: "selectionGroup"
                anchors.right: parent.right
                y: bar.selectionWraps ? 25 + 3 : 0
                height: 25
                spacing: 8
                SmallButton {
                    objectName: "selectAll"
                    text: "Seleccionar todo"
                    onClicked: bar.library.selectAll()
                }
                Caption {
                    objectName: "selectionCount"
                    text: "Selección: " + bar.library.selectedCount
                }
                SmallButton {
                    objectName: "copyButton"
                    text: "Copiar…"
                    enabled: bar.library.selectedCount > 0 && !bar.library.transferBusy
                    onClicked: bar.library.chooseTransferText("copy")
                }
                SmallButton {
                    objectName: "moveButton"
                    text: "Mover…"
                    enabled: bar.library.selectedCount > 0 && !bar.library.transferBusy
                    onClicked: bar.library.chooseTransferText("move")
                }
            }
        }

        RowLayout {
            width: parent.width
            height: 24
            spacing: 10

            Row {
                spacing: 6
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Ordenar"
                    font.pixelSize: Theme.callout
                    color: Theme.primaryText
                }
                ComboBox {
                    objectName: "orderPicker"
                    width: 200 - 6 - 48
                    implicitHeight: 22
                    font.pixelSize: Theme.callout
                    model: bar.orders
                    currentIndex: bar.orders.indexOf(bar.library.photoOrder)
                    onActivated: function(index) { bar.library.photoOrder = bar.orders[index] }
                }
            }
            SmallButton {
                objectName: "directionButton"
                implicitWidth: 32
                text: bar.library.descending ? "↓" : "↑"
                ToolTip.text: "Invertir orden de fotos"
                ToolTip.visible: hovered
                onClicked: bar.library.descending = !bar.library.descending
            }
            SmallButton {
                id: dateButton
                objectName: "dateButton"
                text: bar.library.timeEnabled ? "Fecha · activa" : "Fecha"
                leftPadding: 24
                palette.button: bar.library.timeEnabled ? Theme.accent : Theme.controlBackground
                palette.buttonText: bar.library.timeEnabled ? "black" : Theme.primaryText
                onClicked: bar.showCaptureFilter = !bar.showCaptureFilter

                // A small calendar: a page with a darker top band.
                Rectangle {
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 11
                    height: 10
                    radius: 2
                    color: "transparent"
                    border.width: 1
                    border.color: dateButton.palette.buttonText
                    Rectangle {
                        width: parent.width
                        height: 3
                        radius: 1
                        color: dateButton.palette.buttonText
                    }
                }

                CaptureTimePopover {
                    id: capturePopover
                    objectName: "capturePopover"
                    library: bar.library
                    y: dateButton.height + 4
                    onClosed: bar.showCaptureFilter = false
                }
            }
            SmallButton {
                objectName: "clearFilters"
                flat: true
                text: "Borrar filtros"
                onClicked: {
                    bar.library.minimumRating = 0
                    bar.library.labelFilter = ""
                    bar.library.search = ""
                    bar.library.timeEnabled = false
                }
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            // The spinner fills its whole box (the style's own padding would shrink its ring to a
            // speck), drawn in the accent.
            BusyIndicator {
                objectName: "activityIndicator"
                visible: bar.library.metadataLoading || bar.library.transferBusy
                running: visible
                padding: 0
                palette.text: Theme.accent
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
            }
            // Ticked: a box filled with the accent and a black tick; unticked: an empty box with a
            // light frame. Either state reads at a glance on the dark window.
            CheckBox {
                id: autoSaveBox
                objectName: "autoSave"
                text: "XMP automático"
                font.pixelSize: Theme.callout
                implicitHeight: 22
                checked: bar.library.autoSave
                onToggled: bar.library.autoSave = checked
                ToolTip.text: "Guardar automáticamente estrellas y colores en XMP junto a NEF"
                ToolTip.visible: hovered
                ToolTip.delay: 700
                indicator: Rectangle {
                    objectName: "autoSaveIndicator"
                    x: autoSaveBox.leftPadding
                    y: autoSaveBox.topPadding + (autoSaveBox.availableHeight - height) / 2
                    implicitWidth: 15
                    implicitHeight: 15
                    radius: 3
                    color: autoSaveBox.checked ? (autoSaveBox.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent)
                                               : autoSaveBox.down ? Qt.rgba(1, 1, 1, 0.12) : "transparent"
                    border.width: autoSaveBox.checked ? 0 : 1.5
                    border.color: autoSaveBox.hovered ? Theme.primaryText : Theme.secondaryText
                    Text {
                        anchors.centerIn: parent
                        visible: autoSaveBox.checked
                        text: "✓"
                        font.pixelSize: 12
                        font.bold: true
                        color: "black"
                    }
                }
            }
            SmallButton {
                objectName: "saveButton"
                text: bar.library.isSaving ? "Guardando…" : "Guardar XMP (" + bar.library.dirtyCount + ")"
                enabled: bar.library.dirtyCount > 0 && !bar.library.isSaving && !bar.library.metadataLoading
                onClicked: bar.library.savePending()
            }
            SmallButton {
                id: infoButton
                objectName: "infoButton"
                implicitWidth: 28
                Accessible.name: "Estado de metadatos XMP"
                ToolTip.text: bar.library.metadataStatus
                ToolTip.visible: hovered
                onClicked: bar.showMetadataStatus = !bar.showMetadataStatus
                contentItem: Item {
                    Rectangle {
                        anchors.centerIn: parent
                        width: 13
                        height: 13
                        radius: 6.5
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.primaryText
                        Text {
                            anchors.centerIn: parent
                            text: "i"
                            font.pixelSize: 10
                            font.bold: true
                            color: Theme.primaryText
                        }
                    }
                }

                Popup {
                    id: statusPopover
                    objectName: "statusPopover"
                    x: infoButton.width - width
                    y: infoButton.height + 4
                    width: 350
                    padding: 16
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                    // It holds the keys while open (the window's shortcuts stand aside): Escape closes it.
                    focus: true
                    onClosed: bar.showMetadataStatus = false
                    background: Rectangle {
                        color: Theme.controlBackground
                        radius: 8
                        border.color: Theme.separator
                    }
                    contentItem: Label {
                        text: bar.library.metadataStatus
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.callout
                        color: Theme.primaryText
                    }
                }
            }
        }
    }
}
