import QtQuick
import QtQuick.Controls
import Kestrane

// The large preview of the current photo: fitted with a 12-point margin (zoom 0) or drawn at zoom
// device pixels per image pixel, inside a scrollable document that re-centres only when the photo
// or the zoom changes (a larger preview of the same photo keeps the point under the centre);
// dragging and the wheel pan it, the scroll bars showing while it moves; a pinch sets the zoom once
// when it ends, and the focus-peaking overlay lies on the image while the focus switch is on. Without a preview
// it shows the loading indicator, the preview error or the invitation to pick a photo.
Rectangle {
    id: canvas
    objectName: "previewCanvas"

    property LibraryModel library
    // Device pixels per point of the window's screen.
    property real displayScale: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1

    readonly property string state_: !library ? "empty"
                                   : library.hasPreview ? "image"
                                   : library.previewLoading ? "loading"
                                   : library.previewError !== "" ? "error" : "empty"
    readonly property size viewport: Qt.size(flick.width, flick.height)
    readonly property size pixelSize: previewSource.pixelSize
    readonly property real zoom: library ? library.zoom : 0
    readonly property real fitScale: ViewGeometry.fitScale(viewport, pixelSize)
    readonly property real drawingScale: ViewGeometry.drawingScale(viewport, pixelSize, zoom, displayScale)
    readonly property size documentSize: ViewGeometry.documentSize(viewport, pixelSize, drawingScale)
    readonly property string resetKey: (library ? library.displayedID : "") + "|" + zoom
    readonly property string selectedName: library && library.selectedID !== ""
                                           ? library.selectedID.substring(library.selectedID.lastIndexOf("/") + 1) : ""

    color: Qt.rgba(0, 0, 0, 0.65)
    clip: true

    PreviewSource {
        id: previewSource
        library: canvas.library
    }

    property string appliedResetKey: ""
    function applyResetKey() {
        if (appliedResetKey === resetKey)
            return
        appliedResetKey = resetKey
        const origin = ViewGeometry.recentredOrigin(documentSize, viewport)
        flick.contentX = origin.x
        flick.contentY = origin.y
    }
    // The document must have its new size before the origin is worked out.
    onResetKeyChanged: Qt.callLater(applyResetKey)
    function keepInsideDocument() {
        if (pixelSize.width !== shownPixelSize.width || pixelSize.height !== shownPixelSize.height)
            return // a new image: placed by onPixelSizeChanged
        const origin = ViewGeometry.pannedOrigin(Qt.point(flick.contentX, flick.contentY), Qt.point(0, 0),
                                                 documentSize, viewport)
        flick.contentX = origin.x
        flick.contentY = origin.y
    }
    onDocumentSizeChanged: keepInsideDocument()
    // A larger preview of the same photo at the same zoom (the reset key unchanged) makes a larger
    // document: the point of the photo under the centre of the view stays there. Another photo or
    // zoom re-centres through the reset key afterwards.
    property size shownPixelSize: Qt.size(0, 0)
    onPixelSizeChanged: {
        // A copy: a size read from a property follows later writes to it.
        const previous = Qt.size(shownPixelSize.width, shownPixelSize.height)
        shownPixelSize = pixelSize
        const origin = ViewGeometry.keptCentreOrigin(Qt.point(flick.contentX, flick.contentY), viewport, previous,
                                                     pixelSize, zoom, displayScale)
        flick.contentX = origin.x
        flick.contentY = origin.y
    }

    // The scroll bars show while the picture moves (a drag or a wheel), then fade as usual.
    readonly property bool moving: grab.pressed || movedRecently.running
    Timer {
        id: movedRecently
        interval: 600
    }
    function panTo(origin) {
        if (origin.x === flick.contentX && origin.y === flick.contentY)
            return
        flick.contentX = origin.x
        flick.contentY = origin.y
        movedRecently.restart()
    }

    Flickable {
        id: flick
        objectName: "previewFlick"
        anchors.fill: parent
        visible: canvas.state_ === "image"
        interactive: false // panning follows the hand exactly, without flick momentum
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: canvas.documentSize.width
        contentHeight: canvas.documentSize.height
        onVisibleChanged: if (visible) Qt.callLater(canvas.applyResetKey)
        // Above the grab area, so that they can be dragged too.
        ScrollBar.horizontal: ScrollBar {
            objectName: "previewHorizontalScrollBar"
            parent: canvas
            z: 1
            anchors.left: flick.left
            anchors.right: flick.right
            anchors.bottom: flick.bottom
            anchors.rightMargin: 8
            policy: canvas.moving && size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }
        ScrollBar.vertical: ScrollBar {
            objectName: "previewVerticalScrollBar"
            parent: canvas
            z: 1
            anchors.top: flick.top
            anchors.right: flick.right
            anchors.bottom: flick.bottom
            anchors.bottomMargin: 8
            policy: canvas.moving && size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        // The photo and its overlay keep the preview's pixel size and are scaled in the scene
        // graph: an item the size of a zoomed document would be painted at that size.
        Item {
            id: frame
            x: (canvas.documentSize.width - canvas.pixelSize.width * canvas.drawingScale) / 2
            y: (canvas.documentSize.height - canvas.pixelSize.height * canvas.drawingScale) / 2
            width: canvas.pixelSize.width
            height: canvas.pixelSize.height
            scale: canvas.drawingScale
            transformOrigin: Item.TopLeft

            Image {
                id: photo
                objectName: "previewImage"
                anchors.fill: parent
                asynchronous: false // the preview is decoded already; the provider only hands it over
                cache: false
                smooth: true
                mipmap: true
                source: previewSource.source
                Accessible.ignored: true
            }
            FocusOverlay {
                id: overlay
                objectName: "focusOverlay"
                anchors.fill: parent
                library: canvas.library
                active: flick.visible
                visible: canvas.library !== null && canvas.library.focusEnabled && hasMask
            }
        }
    }

    MouseArea {
        id: grab
        objectName: "previewGrab"
        anchors.fill: flick
        enabled: flick.visible
        property point lastPoint
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        Accessible.role: Accessible.Graphic
        Accessible.name: canvas.selectedName !== "" ? canvas.selectedName : "Vista previa de la foto"
        onPressed: mouse => lastPoint = Qt.point(mouse.x, mouse.y)
        onPositionChanged: mouse => {
            canvas.panTo(ViewGeometry.pannedOrigin(Qt.point(flick.contentX, flick.contentY),
                                                   Qt.point(mouse.x - lastPoint.x, mouse.y - lastPoint.y),
                                                   canvas.documentSize, canvas.viewport))
            lastPoint = Qt.point(mouse.x, mouse.y)
        }
        // The wheel and two-finger scrolling pan as the hand does; Shift turns a wheel sideways.
        onWheel: wheel => {
            const hand = ViewGeometry.wheelHandDelta(wheel.angleDelta, wheel.pixelDelta,
                                                     (wheel.modifiers & Qt.ShiftModifier) !== 0,
                                                     Qt.styleHints.wheelScrollLines)
            canvas.panTo(ViewGeometry.pannedOrigin(Qt.point(flick.contentX, flick.contentY), hand,
                                                   canvas.documentSize, canvas.viewport))
        }
    }

    PinchHandler {
        id: pinch
        target: null // the zoom changes once, at the gesture's end
        enabled: flick.visible
        property real lastScale: 1
        onActiveScaleChanged: if (active) lastScale = activeScale
        onActiveChanged: {
            if (active) {
                lastScale = 1
            } else if (canvas.library) {
                // activeScale is already back to 1 here: use the last scale seen while active.
                canvas.library.setZoom(ViewGeometry.pinchZoom(canvas.zoom, canvas.displayScale, canvas.fitScale,
                                                              lastScale))
            }
        }
    }

    // "Cargando <name>…" while the next photo loads over the previous preview.
    Rectangle {
        objectName: "loadingCaption"
        visible: canvas.state_ === "image" && canvas.library.previewLoading
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        width: loadingText.implicitWidth + 12
        height: loadingText.implicitHeight + 12
        color: Qt.rgba(0, 0, 0, 0.7)
        Text {
            id: loadingText
            anchors.centerIn: parent
            text: "Cargando " + canvas.selectedName + "…"
            color: Theme.primaryText
            font.pixelSize: Theme.caption
        }
    }

    Rectangle {
        objectName: "focusLegend"
        visible: canvas.state_ === "image" && canvas.library.focusEnabled
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 8
        width: legendText.implicitWidth + 12
        height: legendText.implicitHeight + 12
        radius: 4
        color: Qt.rgba(0, 0, 0, 0.65)
        Text {
            id: legendText
            objectName: "focusLegendText"
            anchors.centerIn: parent
            text: overlay.legend
            color: Theme.primaryText
            font.pixelSize: Theme.caption
        }
    }

    Column {
        objectName: "previewLoadingIndicator"
        anchors.centerIn: parent
        visible: canvas.state_ === "loading"
        spacing: 6
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 20
            height: 20
            running: parent.visible
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Cargando vista previa…"
            color: Theme.secondaryText
            font.pixelSize: Theme.caption
        }
        Accessible.role: Accessible.Indicator
        Accessible.name: "Cargando vista previa…"
    }

    // The placeholder for unavailable content: an error, or nothing to show yet.
    Column {
        objectName: "previewPlaceholder"
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 420)
        visible: canvas.state_ === "error" || canvas.state_ === "empty"
        spacing: 8
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: canvas.state_ === "error" ? "⚠" : "▣"
            color: Theme.secondaryText
            font.pixelSize: 34
        }
        Text {
            objectName: "previewPlaceholderTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: canvas.state_ === "error" ? "Vista previa no disponible" : "Selecciona una fotografía"
            color: Theme.primaryText
            font.pixelSize: Theme.title3
            font.bold: true
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "previewPlaceholderText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: canvas.state_ === "error" ? canvas.library.previewError : "Abre una carpeta o ajusta los filtros."
            color: Theme.secondaryText
            font.pixelSize: Theme.body
            wrapMode: Text.Wrap
        }
    }
}
