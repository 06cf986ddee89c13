import QtQuick
import QtQuick.Controls
import Kestrane

// One row of the sidebar's scrolling list (a SidebarListModel row): a section heading, a
// favourite or recent entry, or a folder tree row, as the row's kind says. The list reuses rows,
// so one row may show another kind or another folder later; the label of a folder is read again
// each time its row comes into view.
Item {
    id: sidebarRow
    // The row's place in the list; -1 once its row was removed from the model.
    required property int index
    required property string kind
    required property string section
    required property string title
    required property string path
    required property string name
    required property int depth
    required property int indent
    required property string iconName
    required property bool expanded
    required property bool loading
    required property string error
    required property bool selected
    required property int label
    required property color labelColor
    required property string labelTags

    property NavigatorModel navigator
    property FolderOpening library
    property NavigatorContextMenu contextMenu
    // Told of every click on a folder button (see NavigatorView's double-click guard).
    property var clickGuard: null

    // The heading, entry or tree row shown.
    readonly property Item content: loader.item

    objectName: "sidebarRow"
    // The list's right edge is kept for its scroll bar, so that no name runs under it.
    width: ListView.view ? ListView.view.width - 10 : 200
    height: loader.height

    ListView.onReused: {
        if (content && content.labelReadFor !== undefined) {
            content.labelReadFor = ""
            content.readLabel()
        }
    }

    function reportClick(button) {
        if (clickGuard)
            clickGuard.rowClicked(path, button)
    }

    Loader {
        id: loader
        width: sidebarRow.width
        sourceComponent: sidebarRow.kind === "heading" ? headingRow
                       : sidebarRow.kind === "entry" ? entryRow : treeRow
    }

    Component {
        id: headingRow
        Label {
            objectName: sidebarRow.section + "Heading"
            text: sidebarRow.title
            topPadding: 12
            font.pixelSize: 9
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
    }

    Component {
        id: entryRow
        NavigatorEntryRow {
            path: sidebarRow.path
            name: sidebarRow.name
            selected: sidebarRow.selected
            label: sidebarRow.label
            labelColor: sidebarRow.labelColor
            labelTags: sidebarRow.labelTags
            navigator: sidebarRow.navigator
            library: sidebarRow.library
            contextMenu: sidebarRow.contextMenu
            onFolderClicked: (button) => sidebarRow.reportClick(button)
        }
    }

    Component {
        id: treeRow
        FolderTreeRow {
            path: sidebarRow.path
            name: sidebarRow.name
            depth: sidebarRow.depth
            indent: sidebarRow.indent
            iconName: sidebarRow.iconName
            expanded: sidebarRow.expanded
            loading: sidebarRow.loading
            error: sidebarRow.error
            selected: sidebarRow.selected
            label: sidebarRow.label
            labelColor: sidebarRow.labelColor
            labelTags: sidebarRow.labelTags
            navigator: sidebarRow.navigator
            library: sidebarRow.library
            contextMenu: sidebarRow.contextMenu
            onFolderClicked: (button) => sidebarRow.reportClick(button)
        }
    }
}
