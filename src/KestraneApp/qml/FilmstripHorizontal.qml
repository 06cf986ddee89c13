import QtQuick
import Kestrane

// The strip under the contact sheet or the large preview (see Filmstrip).
Filmstrip {
    orientationKind: Qt.Horizontal
}
