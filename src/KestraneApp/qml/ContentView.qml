import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrane

// The content of both photo windows (`previewOnly` false: "main", true: "preview"): header band
// and resize handle, the tab strip (main window only, while tabs are open), the filter bar, the
// three columns, the status bar; the folder drop, the key routing, the preview-window request and
// the alert places hang on the whole content.
Item {
    id: root
    required property LibraryModel library
    required property bool previewOnly
    property var shell: null

    readonly property bool gateClosed: library.isPreparing || library.preparationCancelled
    // The brand logo bundled with the module; a missing file shows an empty image.
    readonly property url brandLogo: "qrc:/Kestrane/resources/KestraneLogo.png"

    // ---- The views each place holds, one line each ----------------------------------------------
    // The size rules of each place are set where the place is laid out below.
    Component { id: navigatorView; NavigatorView { navigator: root.library.navigator; library: root.library } }
    Component { id: verticalFilmstripView; FilmstripVertical { library: root.library } }
    Component { id: horizontalFilmstripView; FilmstripHorizontal { library: root.library } }
    Component { id: contactSheetView; ContactSheet { library: root.library } }
    // The large preview: the canvas over its bar.
    Component {
        id: mainPreviewView
        ColumnLayout {
            objectName: "mainPreview"
            spacing: 0
            PreviewCanvas {
                Layout.fillWidth: true
                Layout.fillHeight: true
                library: root.library
            }
            PreviewBar {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                library: root.library
            }
        }
    }
    Component { id: welcomePanelView; WelcomePanel { library: root.library; logoSource: root.brandLogo } }
    Component { id: preparationPanelView; PreparationPanel { library: root.library } }
    Component { id: detailsView; DetailsPane { library: root.library } }
    Component { id: filterBarView; FilterBar { library: root.library } }
    Component { id: folderErrorAlertView; FolderErrorAlert { library: root.library } }
    Component { id: conflictAlertView; ConflictAlert { library: root.library } }
    Component { id: transferSheetView; TransferSheet { library: root.library } }

    // ---- Whole-window behaviour --------------------------------------------------------------
    Rectangle {
        objectName: "windowBackground"
        anchors.fill: parent
        color: Theme.background
    }

    // Keys and extra mouse buttons of this window, looked up in the shortcut profile at the
    // moment of each event and run through the dispatcher; the focus comes back to the catcher
    // on each preview request.
    WindowShortcuts {
        id: windowShortcuts
        objectName: "windowShortcuts"
        library: root.library
    }
    KeyboardInput {
        id: keyboardInput
        objectName: "keyboardInput"
        capturing: false
        focusToken: root.library.previewRequest
        onInput: (event) => { event.accepted = windowShortcuts.handle(event) }
    }

    FolderDrop {
        id: folderDrop
        objectName: "folderDrop"
        library: root.library
    }

    DropArea {
        objectName: "folderDropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            drop.accept(Qt.CopyAction)
            folderDrop.openDroppedFolders(drop.urls)
        }
    }

    // The preview window opens on each change of the request counter seen from the main window;
    // the value at start opens nothing, and an equal write (the model notifies on those) neither.
    property int lastPreviewRequest: 0
    Component.onCompleted: lastPreviewRequest = library.previewRequest
    Connections {
        target: root.library
        function onPreviewRequestChanged() {
            if (root.library.previewRequest === root.lastPreviewRequest)
                return
            root.lastPreviewRequest = root.library.previewRequest
            if (!root.previewOnly && root.shell)
                root.shell.openPreviewWindow()
        }
    }

    // ---- The vertical stack -------------------------------------------------------------------
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBand {
            Layout.fillWidth: true
            library: root.library
            previewOnly: root.previewOnly
            shell: root.shell
        }

        FolderTabs {
            objectName: "folderTabs"
            visible: !root.previewOnly && root.library.tabs.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            library: root.library
        }

        Loader {
            objectName: "filterBarPlace"
            Layout.fillWidth: true
            Layout.preferredHeight: item ? item.implicitHeight : 0
            enabled: !root.gateClosed
            sourceComponent: filterBarView
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.separator }

        SplitView {
            id: columns
            objectName: "columns"
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: Qt.Horizontal

            Item {
                objectName: "leftColumn"
                SplitView.minimumWidth: root.previewOnly ? 135 : 200
                SplitView.preferredWidth: root.previewOnly ? 155 : 245
                SplitView.maximumWidth: root.previewOnly ? 400 : 520
                Loader {
                    anchors.fill: parent
                    active: !(root.previewOnly && root.gateClosed)
                    sourceComponent: root.previewOnly ? verticalFilmstripView : navigatorView
                }
            }

            Item {
                objectName: "centreColumn"
                SplitView.minimumWidth: 490
                SplitView.fillWidth: true
                readonly property string shows: root.gateClosed ? "preparation"
                                                : root.library.folder.length === 0 ? "welcome"
                                                : root.previewOnly ? "preview" : "browser"
                Loader {
                    anchors.fill: parent
                    sourceComponent: parent.shows === "preparation" ? preparationPanelView
                                   : parent.shows === "welcome" ? welcomePanelView
                                   : parent.shows === "preview" ? mainPreviewView : browserSplit
                }
            }

            Loader {
                objectName: "detailsPlace"
                SplitView.minimumWidth: 230
                SplitView.preferredWidth: 250
                SplitView.maximumWidth: 480
                enabled: !root.gateClosed
                sourceComponent: detailsView
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.separator }

        StatusBar {
            objectName: "statusBar"
            Layout.fillWidth: true
            library: root.library
        }
    }

    // The main window's centre: contact sheet or single preview over the horizontal filmstrip.
    Component {
        id: browserSplit
        SplitView {
            objectName: "browserSplit"
            orientation: Qt.Vertical
            Loader {
                SplitView.minimumHeight: 220
                SplitView.fillHeight: true
                sourceComponent: root.library.showSheet ? contactSheetView : mainPreviewView
            }
            Loader {
                SplitView.minimumHeight: 100
                SplitView.preferredHeight: 130
                SplitView.maximumHeight: 320
                sourceComponent: horizontalFilmstripView
            }
        }
    }

    // ---- The alert places (they present themselves while their model property is set) --------
    Loader { objectName: "folderErrorAlertPlace"; sourceComponent: folderErrorAlertView }
    Loader { objectName: "conflictAlertPlace"; sourceComponent: conflictAlertView }
    Loader { objectName: "transferSheetPlace"; sourceComponent: transferSheetView }
}
