import QtQuick
import QtQuick.Controls
import Kestrane
import QtQuick.Layouts

// The right-hand column: the selected photo's file, XMP state, stars and colour label, focus
// peaking and zoom, and capture data. It keeps nothing; the buttons act on the whole selection
// through the model while the marks shown are the selected photo's own.
ScrollView {
    id: details

    required property LibraryModel library

    enabled: !(library.isPreparing || library.preparationCancelled)
    opacity: enabled ? 1 : 0.45
    implicitWidth: 250
    implicitHeight: 700
    contentWidth: availableWidth
    // Shown whenever the column is taller than the pane, so that what lies below the fold is
    // announced (the capture data, at the default window size).
    ScrollBar.vertical: OverflowScrollBar {
        objectName: "detailsScrollBar"
        parent: details
        x: details.mirrored ? 0 : details.width - width
        y: details.topPadding
        height: details.availableHeight
    }

    PhotoDetailsModel {
        id: info
        library: details.library
    }

    component SectionTitle: Label {
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 1.5
        color: Theme.secondaryText
    }
    component Note: Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.secondaryText
    }
    component Selectable: TextEdit {
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: Theme.primaryText
        selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
        font.pixelSize: Theme.caption
    }
    component Detail: ColumnLayout {
        property string title
        property string value
        Layout.fillWidth: true
        spacing: 4
        Label {
            text: parent.title
            font.pixelSize: Theme.caption2
            color: Theme.secondaryText
        }
        Selectable { text: parent.value }
    }
    component ZoomButton: Button {
        font.pixelSize: Theme.callout
        implicitWidth: Math.max(32, implicitContentWidth + 20)
        implicitHeight: 26
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Theme.separator
    }

    Item {
        implicitWidth: details.availableWidth
        implicitHeight: column.implicitHeight + 36

    ColumnLayout {
        id: column
        x: 18
        y: 18
        width: parent.width - 36
        spacing: 18


        SectionTitle { text: "SELECCIÓN" }
        Label {
            objectName: "detailsHint"
            visible: !info.hasPhoto
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Selecciona una fotografía para ver sus datos."
            font.pixelSize: Theme.callout
            color: Theme.secondaryText
        }

        ColumnLayout {
            objectName: "detailsBody"
            visible: info.hasPhoto
            Layout.fillWidth: true
            spacing: 18

            Selectable {
                objectName: "detailsFileName"
                text: info.fileName
                font.pixelSize: Theme.headline
                font.bold: true
            }
            RowLayout {
                spacing: 8
                Label {
                    objectName: "detailsBadge"
                    text: info.extensionBadge
                    font.pixelSize: Theme.caption
                    font.bold: true
                    color: Theme.primaryText
                    leftPadding: 7
                    rightPadding: 7
                    topPadding: 3
                    bottomPadding: 3
                    background: Rectangle {
                        radius: 4
                        color: Qt.rgba(1, 1, 1, 0.08)
                    }
                }
                Label {
                    objectName: "detailsSize"
                    text: info.fileSize
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }
            }
            Divider {}
            Note {
                objectName: "detailsXmpError"
                visible: info.metadataError !== ""
                text: info.metadataError
                color: "orange"
            }
            Note {
                objectName: "detailsXmpLabel"
                visible: info.xmpLabelText !== ""
                text: "Etiqueta XMP: " + (info.xmpLabelKnown !== "" ? Theme.labelTitle(info.xmpLabelKnown) : info.xmpLabelText)
            }
            Note {
                objectName: "detailsSessionOnly"
                visible: info.sessionOnly
                text: "JPEG y otros formatos: las valoraciones solo se guardan durante esta sesión."
                color: "orange"
            }

            SectionTitle { text: "VALORACIÓN" }
            Row {
                spacing: 10
                Repeater {
                    model: 5
                    delegate: AbstractButton {
                        required property int index
                        readonly property int stars: index + 1
                        objectName: "detailsStar" + stars
                        implicitWidth: 22
                        implicitHeight: 24
                        hoverEnabled: true
                        Accessible.name: "Valorar con " + stars + " estrellas"
                        ToolTip.text: stars + " estrellas · " + (stars === 5 ? TriggerText.display("⇧5") : stars)
                        ToolTip.visible: hovered
                        ToolTip.delay: 700
                        contentItem: Text {
                            text: parent.stars <= info.rating ? "★" : "☆"
                            font.pixelSize: 20
                            color: Theme.accent
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        onClicked: details.library.setRating(stars)
                    }
                }
            }
            AbstractButton {
                objectName: "detailsClearStars"
                implicitWidth: clearText.implicitWidth
                implicitHeight: clearText.implicitHeight
                contentItem: Text {
                    id: clearText
                    text: "Quitar estrellas · " + TriggerText.display("⇧0")
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }
                onClicked: details.library.setRating(0)
            }

            SectionTitle { text: "ETIQUETA DE COLOR" }
            Row {
                spacing: 10
                Repeater {
                    model: Theme.labels
                    delegate: AbstractButton {
                        required property string modelData
                        objectName: "detailsLabel_" + modelData
                        implicitWidth: 23
                        implicitHeight: 23
                        hoverEnabled: true
                        Accessible.name: "Etiqueta: " + Theme.labelTitle(modelData)
                        ToolTip.text: Theme.labelTitle(modelData)
                        ToolTip.visible: hovered
                        ToolTip.delay: 700
                        background: Rectangle {
                            radius: 11.5
                            color: Theme.labelColor(parent.modelData)
                            opacity: parent.modelData === "none" ? 0.25 : 0.85
                        }
                        contentItem: Text {
                            visible: info.label === parent.modelData
                            text: "✓"
                            font.pixelSize: 11
                            font.bold: true
                            color: "white"
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        onClicked: details.library.setLabelText(modelData)
                    }
                }
            }
            Divider {}

            SectionTitle { text: "ENFOQUE Y ZOOM" }
            Switch {
                objectName: "detailsFocus"
                text: "Resaltar enfoque"
                font.pixelSize: Theme.callout
                checked: details.library.focusEnabled
                onToggled: details.library.focusEnabled = checked
            }
            // The picker's label shown above its two segments.
            ColumnLayout {
                objectName: "detailsFocusColour"
                spacing: 6
                Label {
                    objectName: "detailsFocusColourTitle"
                    text: "Color del resaltado"
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }
                RowLayout {
                    spacing: 0
                    Accessible.name: "Color del resaltado"
                    Repeater {
                        model: [{ "title": "Verde", "blue": false }, { "title": "Azul", "blue": true }]
                        delegate: AbstractButton {
                            id: segment
                            required property var modelData
                            required property int index
                            objectName: "detailsFocusColour_" + modelData.title
                            readonly property bool chosen: details.library.focusBlue === modelData.blue
                            text: modelData.title
                            implicitWidth: 70
                            implicitHeight: 24
                            background: Rectangle {
                                radius: 5
                                color: segment.chosen ? Theme.accent : Theme.controlBackground
                                border.color: Theme.separator
                            }
                            contentItem: Text {
                                text: segment.text
                                font.pixelSize: Theme.callout
                                color: segment.chosen ? "black" : Theme.primaryText
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            onClicked: details.library.focusBlue = modelData.blue
                        }
                    }
                }
            }
            Label {
                text: "Sensibilidad"
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
            Slider {
                objectName: "detailsSensitivity"
                Layout.fillWidth: true
                from: 0
                to: 1
                value: details.library.focusSensitivity
                onMoved: details.library.focusSensitivity = value
                Accessible.name: "Sensibilidad del resaltado"
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6
                ZoomButton { objectName: "zoomFit"; text: "Ajustar"; onClicked: details.library.setZoom(0) }
                ZoomButton { objectName: "zoomActual"; text: "100%"; onClicked: details.library.setZoom(1) }
                ZoomButton { objectName: "zoomOut"; text: "−"; onClicked: details.library.runAction("zoomOut") }
                ZoomButton { objectName: "zoomIn"; text: "+"; onClicked: details.library.runAction("zoomIn") }
            }
            Label {
                objectName: "detailsZoom"
                text: ViewFormat.zoomReadout(details.library.zoom)
                font.pixelSize: Theme.caption
                color: Theme.primaryText
            }
            Note {
                text: "Resalta bordes con contraste; no indica los puntos AF de Nikon. Analiza hasta 2560 px. El 100% utiliza la vista previa disponible, que puede ser menor que la imagen RAW."
                font.pixelSize: Theme.caption2
            }
            Divider {}

            SectionTitle { text: "DATOS DE CAPTURA" }
            Detail {
                objectName: "detailsCaptureDate"
                title: "Fecha y hora"
                value: info.captureDate
            }
            Note {
                text: "Hora registrada por la cámara"
                font.pixelSize: Theme.caption2
            }
            ColumnLayout {
                objectName: "detailsPreviewData"
                visible: info.hasPreview
                Layout.fillWidth: true
                spacing: 18
                Detail { title: "Cámara"; value: info.camera }
                Detail { title: "Objetivo"; value: info.lens }
                Detail { title: "Exposición"; value: info.exposure }
                Detail { title: "Sensibilidad"; value: info.iso }
                Detail { objectName: "detailsDimensions"; title: "Dimensiones"; value: info.dimensions }
                Divider {}
                Note { text: info.previewSource }
                Note {
                    objectName: "detailsPreviewPixels"
                    text: info.previewPixels
                    font.pixelSize: Theme.caption2
                    color: Theme.tertiaryText
                }
            }
            Note {
                objectName: "detailsNoPreview"
                visible: !info.hasPreview
                text: "Los datos aparecen al cargar la vista previa."
            }
            Item { Layout.preferredHeight: 0 }
        }
    }
    }
}
