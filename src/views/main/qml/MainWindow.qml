import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Common
import Quillmar.Views.Server
import Quillmar.Views.Assistant
import Quillmar.Views.Main

// The program's main window: the projects and the servers of the selected
// project on the left, the overview of the estate on the right. Selections
// are the view model's: a list shows which row it holds and a click sets it;
// no list ever selects a row by itself (selecting a server checks it).
ApplicationWindow {
    id: window
    required property MainViewModel viewModel
    readonly property MainViewModel vm: viewModel
    // The assistant's dock at the right edge, shown while the view model
    // shows the assistant; the window makes its own unless given one.
    property AssistantDockViewModel assistantDock: null

    title: "Quillmar SQL Keldmoor"
    width: 1320
    height: 840
    minimumWidth: 1040
    minimumHeight: 520
    color: Theme.background
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    Universal.accent: Theme.accent
    Universal.foreground: Theme.foreground
    Universal.background: Theme.background

    // The window menu's entries that open windows of their own or close the
    // program.
    function openSettings() {
        DesktopWindows.showSettings(window, window.vm.createSettings())
    }
    function openHelp() {
        DesktopWindows.openHelp("ravenmere")
    }
    function openAbout() {
        DesktopWindows.showAbout(window, "Quillmar SQL Keldmoor",
                                 "Quillmar signs in to each server as its project says: your Windows account, your Quillmar account for Entra, or a SQL login whose password is kept only in the system's secure store, and only if you ask. Alert channel secrets are kept there too.")
    }

    header: MainHeader {
        id: mainHeader
        viewModel: window.vm
        onSettingsRequested: window.openSettings()
        onHelpRequested: window.openHelp()
        onAboutRequested: window.openAbout()
        onExitRequested: window.close()
    }

    // Every gesture of the window menu is a key anywhere in the window.
    MenuKeys {
        window: window
        menu: mainHeader.menuBar
    }

    // The project and its store are read again every five minutes while the
    // window is open, the first time five minutes after it opens.
    onVisibleChanged: window.vm.setRefreshing(window.visible)
    Component.onCompleted: {
        DesktopWindows.centreOnScreen(window)
        if (window.assistantDock === null)
            window.assistantDock = window.vm.makeAssistantDock(window)
        window.vm.setRefreshing(window.visible)
    }
    Component.onDestruction: window.vm.setRefreshing(false)

    footer: StatusBar {
        objectName: "StatusBar"
        Button {
            objectName: "AssistantToggle"
            checkable: true
            checked: window.vm.showAssistant
            onToggled: window.vm.showAssistant = checked
            Accessible.name: "AI Assistant"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Ask about the server on show, its checks, queries and plans (Ctrl+Shift+A)"
            contentItem: PathIcon {
                data: QuillmarStyles.iconAssistant
                color: Theme.foreground
            }
        }
    }

    Binding {
        target: window.assistantDock
        property: "assistant"
        value: window.vm.assistant
        when: window.assistantDock !== null
    }

    // A row's item is gone for a moment while the row is being removed, hence
    // the "?." on it in the delegates.
    RowLayout {
        anchors.fill: parent
        spacing: 0

        // The left column, in a host of its own: a column nested in the
        // row was left arranged as it was when rows of it showed or hid
        // while the row kept its size (the lists filling in at start beside
        // an error line ran over its headings), as the row only lays a
        // nested column out again when its size changes. On its own, the
        // column lays itself out after every change.
        Item {
            objectName: "LeftColumnHost"
            Layout.preferredWidth: 340 + 2 * 12
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "LeftColumn"
                anchors.fill: parent
                anchors.margins: 12
                spacing: 0

                RowLayout {
                    objectName: "ProjectsHeading"
                    visible: !window.vm.isEmpty
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.bottomMargin: 6
                    ColumnTitle {
                        text: "PROJECTS"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Button {
                        objectName: "NewProjectButton"
                        text: "+"
                        font.pixelSize: 16
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 0
                        bottomPadding: 0
                        enabled: window.vm.newProjectCommand.canExecute
                        onClicked: window.vm.newProjectCommand.execute()
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: "New project (Ctrl+N)"
                    }
                }

                BusyNote {
                    busy: window.vm.isBusy
                    text: window.vm.doing
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                }

                StatusNote {
                    objectName: "MainMessage"
                    text: window.vm.message
                    color: Theme.baseMedium
                    font.pixelSize: 12
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                }

                // The empty state: no project listed yet.
                ColumnLayout {
                    objectName: "EmptyState"
                    visible: window.vm.isEmpty
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    Layout.topMargin: 12
                    spacing: 12
                    MutedText {
                        text: "A project is the servers SQL Keldmoor watches, and where the collector keeps their history. See how each one is at a glance."
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "EmptyNewProject"
                        text: "New project..."
                        highlighted: true
                        leftPadding: 16
                        rightPadding: 16
                        topPadding: 6
                        bottomPadding: 6
                        Layout.alignment: Qt.AlignHCenter
                        onClicked: window.vm.newProjectCommand.execute()
                    }
                    Button {
                        objectName: "EmptyOpenProject"
                        text: "Open project..."
                        leftPadding: 16
                        rightPadding: 16
                        topPadding: 6
                        bottomPadding: 6
                        Layout.alignment: Qt.AlignHCenter
                        onClicked: window.vm.openProjectCommand.execute()
                    }
                }

                ListView {
                    id: projectList
                    objectName: "ProjectList"
                    // A bar in sight while rows lie below the list's edge.
                    ScrollBar.vertical: MoreScrollBar { id: projectBar }
                    visible: !window.vm.isEmpty
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(contentHeight, 180)
                    clip: true
                    model: window.vm.projects
                    currentIndex: -1
                    boundsBehavior: Flickable.StopAtBounds
                    ProjectsMenu {
                        id: projectMenu
                        objectName: "ProjectsMenu"
                        viewModel: window.vm
                    }
                    delegate: ItemDelegate {
                        id: projectRow
                        required property ProjectItemViewModel item
                        required property int index
                        objectName: "Project" + index
                        width: ListView.view.width - projectBar.room // qmllint disable unqualified
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 2
                        bottomPadding: 2
                        // Here and below: Qt 6.4's qmllint cannot follow an id into a delegate.
                        highlighted: window.vm.selectedProject === item // qmllint disable unqualified
                        background: RowGround {
                            selected: projectRow.highlighted
                            hovered: projectRow.hovered
                        }
                        onClicked: window.vm.selectedProject = item // qmllint disable unqualified
                        // A right click picks the row, as a click does, and opens
                        // the list's menu over it.
                        TapHandler {
                            acceptedButtons: Qt.RightButton
                            onTapped: (point) => {
                                window.vm.selectedProject = projectRow.item; // qmllint disable unqualified
                                projectMenu.popup(projectRow, point.position); // qmllint disable unqualified
                            }
                        }
                        contentItem: ColumnLayout { // qmllint disable deferred-property-id
                            spacing: 2
                            PlainText {
                                objectName: "ProjectName"
                                text: (projectRow.item?.name ?? "")
                                font.weight: 600
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            PlainText {
                                objectName: "ProjectDescription"
                                text: (projectRow.item?.description ?? "")
                                color: (projectRow.item?.hasError ?? false) ? Theme.errorText : Theme.baseMedium
                                font.pixelSize: 12
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                                HoverHandler { id: descriptionHover }
                                ToolTip.visible: descriptionHover.hovered
                                ToolTip.delay: 600
                                ToolTip.text: (projectRow.item?.path ?? "")
                            }
                        }
                    }
                }

                RowLayout {
                    objectName: "ServersHeading"
                    visible: !window.vm.isEmpty && window.vm.hasProject
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.topMargin: 12
                    Layout.bottomMargin: 6
                    spacing: 4
                    ColumnTitle {
                        text: "SERVERS"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Button {
                        objectName: "OverviewButton"
                        text: "Overview"
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 2
                        bottomPadding: 2
                        enabled: window.vm.showOverviewCommand.canExecute
                        onClicked: window.vm.showOverviewCommand.execute()
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: "Every server at a glance (Ctrl+Home)"
                    }
                    Button {
                        objectName: "CheckAllButton"
                        text: "Check all"
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 2
                        bottomPadding: 2
                        enabled: window.vm.checkAllCommand.canExecute
                        onClicked: window.vm.checkAllCommand.execute()
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: "Check every server now (F5)"
                    }
                    Button {
                        objectName: "AddServerButton"
                        text: "+"
                        font.pixelSize: 16
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 0
                        bottomPadding: 0
                        enabled: window.vm.addServerCommand.canExecute
                        onClicked: window.vm.addServerCommand.execute()
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: "Add a server (Ctrl+E)"
                    }
                }

                ListView {
                    id: serverList
                    objectName: "ServerList"
                    // A bar in sight while rows lie below the list's edge.
                    ScrollBar.vertical: MoreScrollBar { id: serverBar }
                    visible: !window.vm.isEmpty && window.vm.hasProject
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // In a short window the alerts and channels give way
                    // before the servers list does: it keeps about three rows.
                    Layout.minimumHeight: Math.min(contentHeight, 160)
                    clip: true
                    model: window.vm.servers
                    currentIndex: -1
                    boundsBehavior: Flickable.StopAtBounds
                    focus: true
                    Keys.onDeletePressed: window.vm.removeServerCommand.execute()
                    // A server picked elsewhere (an overview card, the assistant)
                    // is brought into view.
                    Connections {
                        target: window.vm
                        function onSelectedServerChanged() {
                            const index = window.vm.serverIndex(window.vm.selectedServer)
                            if (index >= 0)
                                serverList.positionViewAtIndex(index, ListView.Contain)
                        }
                    }
                    ServersMenu {
                        id: serverMenu
                        objectName: "ServersMenu"
                        viewModel: window.vm
                    }
                    delegate: ItemDelegate {
                        id: serverRow
                        required property ServerRowViewModel item
                        required property int index
                        objectName: "Server" + index
                        width: ListView.view.width - serverBar.room // qmllint disable unqualified
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 2
                        bottomPadding: 2
                        highlighted: window.vm.selectedServer === item // qmllint disable unqualified
                        background: RowGround {
                            selected: serverRow.highlighted
                            hovered: serverRow.hovered
                        }
                        onClicked: {
                            serverList.forceActiveFocus(); // qmllint disable unqualified
                            window.vm.selectedServer = item; // qmllint disable unqualified
                        }
                        TapHandler {
                            acceptedButtons: Qt.RightButton
                            onTapped: (point) => {
                                serverList.forceActiveFocus(); // qmllint disable unqualified
                                window.vm.selectedServer = serverRow.item; // qmllint disable unqualified
                                serverMenu.popup(serverRow, point.position); // qmllint disable unqualified
                            }
                        }
                        contentItem: RowLayout { // qmllint disable deferred-property-id
                            spacing: 6
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                PlainText {
                                    objectName: "ServerName"
                                    text: (serverRow.item?.name ?? "")
                                    font.weight: 600
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                    HoverHandler { id: nameHover }
                                    ToolTip.visible: nameHover.hovered
                                    ToolTip.delay: 600
                                    ToolTip.text: (serverRow.item?.where ?? "")
                                }
                                MutedText {
                                    objectName: "ServerLine"
                                    text: (serverRow.item?.line ?? "")
                                    font.pixelSize: 12
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                    HoverHandler { id: lineHover }
                                    ToolTip.visible: lineHover.hovered && (serverRow.item?.line ?? "") !== ""
                                    ToolTip.delay: 600
                                    ToolTip.text: (serverRow.item?.line ?? "")
                                }
                                MutedText {
                                    objectName: "ServerWhen"
                                    text: (serverRow.item?.when ?? "")
                                    font.pixelSize: 11
                                    visible: (serverRow.item?.hasWhen ?? false)
                                    Layout.fillWidth: true
                                }
                            }
                            StateTag {
                                objectName: "ServerTag"
                                text: (serverRow.item?.stateText ?? "")
                                visible: (serverRow.item?.stateText ?? "") !== ""
                                isOk: (serverRow.item?.isOk ?? false)
                                isWarning: (serverRow.item?.isWarning ?? false)
                                isCritical: (serverRow.item?.isCritical ?? false)
                                isFailed: (serverRow.item?.isFailed ?? false)
                                Layout.alignment: Qt.AlignTop
                            }
                        }
                    }
                }

                ColumnTitle {
                    objectName: "AlertsHeading"
                    text: "ALERTS OPEN"
                    visible: alertList.visible
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.topMargin: 8
                    Layout.bottomMargin: 6
                }

                // The store's open alerts; nothing here is selected.
                ListView {
                    id: alertList
                    objectName: "AlertList"
                    // A bar in sight while rows lie below the list's edge.
                    ScrollBar.vertical: MoreScrollBar { id: alertBar }
                    visible: !window.vm.isEmpty && window.vm.alerts.count > 0
                    Layout.fillWidth: true
                    // Fills up to its rows only; in a short window it gives way.
                    Layout.fillHeight: true
                    Layout.preferredHeight: Math.min(contentHeight, 180)
                    Layout.maximumHeight: Math.min(contentHeight, 180)
                    Layout.minimumHeight: Math.min(contentHeight, 50)
                    clip: true
                    model: window.vm.alerts
                    currentIndex: -1
                    boundsBehavior: Flickable.StopAtBounds
                    delegate: Control {
                        id: alertRow
                        required property AlertRowViewModel item
                        required property int index
                        objectName: "Alert" + index
                        width: ListView.view.width - alertBar.room // qmllint disable unqualified
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 1
                        bottomPadding: 1
                        contentItem: RowLayout { // qmllint disable deferred-property-id
                            spacing: 6
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 1
                                PlainText {
                                    objectName: "AlertTitle"
                                    text: (alertRow.item?.title ?? "")
                                    font.weight: 600
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                                MutedText {
                                    objectName: "AlertMessage"
                                    text: (alertRow.item?.message ?? "")
                                    font.pixelSize: 12
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                    HoverHandler { id: messageHover }
                                    ToolTip.visible: messageHover.hovered && text !== ""
                                    ToolTip.delay: 600
                                    ToolTip.text: text
                                }
                                MutedText {
                                    objectName: "AlertWhen"
                                    text: (alertRow.item?.when ?? "")
                                    font.pixelSize: 11
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                            }
                            StateTag {
                                objectName: "AlertTag"
                                text: (alertRow.item?.stateText ?? "")
                                isOk: (alertRow.item?.isOk ?? false)
                                isWarning: (alertRow.item?.isWarning ?? false)
                                isCritical: (alertRow.item?.isCritical ?? false)
                                isFailed: (alertRow.item?.isFailed ?? false)
                                Layout.alignment: Qt.AlignTop
                            }
                        }
                    }
                }

                ColumnTitle {
                    objectName: "ChannelsHeading"
                    text: "ALERT CHANNELS"
                    visible: channelList.visible
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.topMargin: 8
                    Layout.bottomMargin: 6
                }

                // The selected project's alert channels. As with the other lists,
                // only a click selects a row.
                ListView {
                    id: channelList
                    objectName: "ChannelList"
                    // A bar in sight while rows lie below the list's edge.
                    ScrollBar.vertical: MoreScrollBar { id: channelBar }
                    visible: !window.vm.isEmpty && window.vm.channels.count > 0
                    Layout.fillWidth: true
                    // Fills up to its rows only; in a short window it gives way.
                    Layout.fillHeight: true
                    Layout.preferredHeight: Math.min(contentHeight, 140)
                    Layout.maximumHeight: Math.min(contentHeight, 140)
                    Layout.minimumHeight: Math.min(contentHeight, 40)
                    clip: true
                    model: window.vm.channels
                    currentIndex: -1
                    boundsBehavior: Flickable.StopAtBounds
                    ChannelsMenu {
                        id: channelMenu
                        objectName: "ChannelsMenu"
                        viewModel: window.vm
                    }
                    delegate: ItemDelegate {
                        id: channelRow
                        required property ChannelRowViewModel item
                        required property int index
                        objectName: "Channel" + index
                        width: ListView.view.width - channelBar.room // qmllint disable unqualified
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 1
                        bottomPadding: 1
                        highlighted: window.vm.selectedChannel === item // qmllint disable unqualified
                        background: RowGround {
                            selected: channelRow.highlighted
                            hovered: channelRow.hovered
                        }
                        onClicked: window.vm.selectedChannel = item // qmllint disable unqualified
                        // A right click picks the row, as a click does, and opens
                        // the list's menu over it.
                        TapHandler {
                            acceptedButtons: Qt.RightButton
                            onTapped: (point) => {
                                window.vm.selectedChannel = channelRow.item; // qmllint disable unqualified
                                channelMenu.popup(channelRow, point.position); // qmllint disable unqualified
                            }
                        }
                        contentItem: ColumnLayout { // qmllint disable deferred-property-id
                            spacing: 1
                            PlainText {
                                objectName: "ChannelName"
                                text: (channelRow.item?.name ?? "")
                                font.weight: 600
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            MutedText {
                                objectName: "ChannelDescription"
                                text: (channelRow.item?.description ?? "")
                                font.pixelSize: 12
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                    }
                }

                Item {
                    // Keeps the lists at the top when the servers list is hidden.
                    visible: !serverList.visible
                    Layout.fillHeight: true
                }
            }
        }

        // The content area.
        Item {
            objectName: "ContentArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12

            // The last action's error, over the content: an error can run
            // long (a project test names every server that did not answer),
            // and in the left column it pushed the lists down and stayed
            // there. Here it takes a few lines at most and scrolls, and its
            // text can be selected and copied. The next action clears it.
            Rectangle {
                id: errorBar
                objectName: "MainErrorBar"
                readonly property real lines: 4
                visible: window.vm.error !== ""
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                height: visible ? Math.min(errorText.contentHeight, errorMetrics.lineSpacing * lines) + 2 * 8 : 0
                radius: 4
                color: "transparent"
                border.color: Theme.errorText
                border.width: 1
                FontMetrics {
                    id: errorMetrics
                    font: errorText.font
                }
                Flickable {
                    id: errorView
                    objectName: "MainErrorView"
                    anchors.fill: parent
                    anchors.margins: 8
                    // Room kept for the scroll bar whether it shows or not:
                    // the text's width would otherwise depend on its own length.
                    anchors.rightMargin: 8 + 12
                    clip: true
                    contentWidth: width
                    contentHeight: errorText.contentHeight
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: errorScroll
                    SelectableText {
                        id: errorText
                        objectName: "MainError"
                        width: errorView.width
                        text: window.vm.error
                        color: Theme.errorText
                        wrapMode: Text.Wrap
                    }
                }
                MoreScrollBar {
                    id: errorScroll
                    objectName: "MainErrorScroll"
                    // Only while the text runs past the bar.
                    visible: errorView.contentHeight > errorView.height + 0.5
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.right: parent.right
                    anchors.margins: 2
                }
            }

            Item {
                objectName: "ContentBody"
                anchors.top: errorBar.visible ? errorBar.bottom : parent.top
                anchors.topMargin: errorBar.visible ? 8 : 0
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom

                MutedText {
                    objectName: "PickProject"
                    anchors.centerIn: parent
                    text: "Pick a project to see its servers."
                    visible: !window.vm.hasProject
                }

                OverviewView {
                    objectName: "Overview"
                    anchors.fill: parent
                    overview: window.vm.overview
                    project: window.vm.selectedProject
                    visible: window.vm.showsOverview
                }

                // The page of the server on show; nothing while no server is.
                Loader {
                    objectName: "ServerPageHost"
                    anchors.fill: parent
                    active: window.vm.current !== null
                    sourceComponent: ServerPage {
                        viewModel: window.vm.current // qmllint disable unqualified
                    }
                }
            }
        }

        // The assistant, docked at the right. It is made only while shown: a
        // hidden dock kept in the row left the left column's layout stale
        // when the lists filled in after the window opened. The dock's width
        // and the conversation (with the question being typed) live in view
        // models and come back with it.
        Loader {
            objectName: "AssistantDockHost"
            active: window.assistantDock !== null && window.vm.showAssistant
            visible: active
            Layout.fillHeight: true
            Layout.preferredWidth: implicitWidth
            sourceComponent: AssistantDock {
                objectName: "AssistantDock"
                viewModel: window.assistantDock // qmllint disable unqualified
            }
        }
    }
}
