import QtQuick
import QtQuick.Controls
import Kestrane

// One end of the capture-time window as editable day, month, year, hour and minute fields, in UTC
// (the camera's clock). Each accepted change writes the model at once, keeping the seconds of the
// instant; an impossible date (30/02) writes nothing and shows a note until it is corrected.
Column {
    id: editor

    required property LibraryModel library
    property bool upper: false
    property string title: ""
    // The fields last entered name no instant (nothing was written).
    property bool refused: false
    readonly property bool reversed: end.reversed

    spacing: 4

    CaptureTimeEnd {
        id: end
        library: editor.library
        upper: editor.upper
        onValueChanged: editor.refused = false
    }

    function commit() {
        refused = !end.set(dayField.value, monthField.value, yearField.value, hourField.value, minuteField.value)
    }

    component Field: SpinBox {
        property int digits: 2
        editable: true
        implicitWidth: digits * 8 + 30
        // Both arrows sit on the right: the text keeps the rest of the field, so a click there
        // puts the caret where it lands.
        leftPadding: 4
        rightPadding: 4 + (up.indicator ? up.indicator.width : 0)
        font.pixelSize: Theme.callout
        validator: IntValidator { bottom: 0; top: 9999 }
        textFromValue: function(value) { return String(value).padStart(digits, "0") }
        valueFromText: function(text) {
            const parsed = parseInt(text, 10)
            return isNaN(parsed) ? value : parsed
        }
        onValueModified: editor.commit()
    }
    component Separator: Label {
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.secondaryText
        font.pixelSize: Theme.callout
    }

    Label {
        text: editor.title
        color: Theme.primaryText
        font.pixelSize: Theme.callout
    }
    Row {
        spacing: 3
        Field { id: dayField; objectName: editor.objectName + "Day"; from: 1; to: 31; value: end.day; focus: true }
        Separator { text: "/" }
        Field { id: monthField; objectName: editor.objectName + "Month"; from: 1; to: 12; value: end.month }
        Separator { text: "/" }
        Field { id: yearField; objectName: editor.objectName + "Year"; digits: 4; from: 1; to: 9999; value: end.year }
        Item { width: 6; height: 1 }
        Field { id: hourField; objectName: editor.objectName + "Hour"; from: 0; to: 23; value: end.hour }
        Separator { text: ":" }
        Field { id: minuteField; objectName: editor.objectName + "Minute"; from: 0; to: 59; value: end.minute }
    }
    Label {
        objectName: editor.objectName + "Refused"
        visible: editor.refused
        text: "Esa fecha no existe; no se ha cambiado."
        color: "orange"
        font.pixelSize: Theme.caption
    }
}
