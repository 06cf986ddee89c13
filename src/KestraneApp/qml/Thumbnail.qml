import QtQuick
import QtQuick.Controls
import Kestrane

// One photo's thumbnail, filling the frame its strip gives it: the image scaled to fit, a warning
// triangle when the preview cannot be decoded, or a small spinner while it loads. The load is
// keyed by the photo's version key at the strip's `dimension`; a new key or `live` turning false
// (the cell left the view or was pooled) cancels it, and `live` false also drops the image.
Item {
    id: root

    property string previewKey
    property int dimension: 420
    property bool live: true
    // "loading", "shown" or "failed" (the provider answers a photo without a preview with an
    // empty image).
    readonly property string loadState: image.status === Image.Ready ? (image.implicitWidth > 0 ? "shown" : "failed")
                                      : image.status === Image.Error ? "failed" : "loading"

    Image {
        id: image
        objectName: "thumbnailImage"
        anchors.fill: parent
        asynchronous: true
        cache: false // the preview service is the one cache
        fillMode: Image.PreserveAspectFit
        smooth: true
        source: root.live ? PhotoCells.source(root.previewKey, root.dimension) : ""
        Accessible.ignored: true
    }

    Text {
        objectName: "thumbnailWarning"
        anchors.centerIn: parent
        visible: root.loadState === "failed"
        text: "⚠"
        color: Theme.secondaryText
        font.pixelSize: 18
        Accessible.role: Accessible.StaticText
        Accessible.name: "Vista previa no disponible"
    }

    BusyIndicator {
        objectName: "thumbnailSpinner"
        anchors.centerIn: parent
        width: 16
        height: 16
        running: root.loadState === "loading" && root.live
        visible: running
    }
}
