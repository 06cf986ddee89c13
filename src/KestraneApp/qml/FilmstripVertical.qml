import QtQuick
import Kestrane

// The left column of the large-preview window (see Filmstrip).
Filmstrip {
    orientationKind: Qt.Vertical
}
