import QtQuick
import QtQuick.Controls
import Kestrane

// A menu item in the dark palette, for every menu of the application: primary text when enabled,
// dimmed text when disabled (the window palette gives both states one colour), dark text on the
// accent highlight.
MenuItem {
    id: entry

    contentItem: Text {
        leftPadding: entry.checkable && entry.indicator ? entry.indicator.width + entry.spacing : 0
        rightPadding: entry.subMenu && entry.arrow ? entry.arrow.width + entry.spacing : 0
        text: entry.text
        font: entry.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: !entry.enabled ? Theme.disabledText
                              : entry.down || entry.highlighted ? Theme.highlightedText : Theme.primaryText
    }
}
