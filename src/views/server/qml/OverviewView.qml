import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Common
import Quillmar.Views.Server

// The estate at a glance: the project's name and a note, the Servers and
// Versions tabs, and the LATEST ALERTS column on the right. The main window
// gives its overview and its selected project (none: no heading).
Item {
    id: page
    required property OverviewViewModel overview
    property ProjectItemViewModel project
    readonly property VersionsViewModel versions: overview.versions
    // The height of the tallest card made so far (0 before the first): every
    // card holds its place with it, made or not.
    property real cardHeight: 0
    readonly property real cardPlace: cardHeight > 0 ? cardHeight : 150
    // A card made notes its height here and the places follow after the
    // turn: at once, the card's own making would move the places that made it.
    property real madeCardHeight: 0
    function fitCards() {
        if (madeCardHeight > cardHeight) cardHeight = madeCardHeight
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 10
            spacing: 2
            Heading {
                objectName: "OverviewHeading"
                Layout.fillWidth: true
                text: page.project ? page.project.name : ""
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
            MutedText {
                objectName: "OverviewNote"
                Layout.fillWidth: true
                text: page.overview.note
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }

        // The alerts beside the tabs, or under them when the room is too
        // narrow for both.
        GridLayout {
            id: body
            readonly property bool wide: width >= 300 + 12 + 320
            Layout.fillWidth: true
            Layout.fillHeight: true
            columns: wide ? 2 : 1
            columnSpacing: 12
            rowSpacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                TabStrip {
                    id: tabs
                    objectName: "OverviewTabs"
                    Layout.fillWidth: true
                    currentIndex: page.overview.tab
                    onCurrentIndexChanged: if (page.overview.tab !== currentIndex) page.overview.tab = currentIndex
                    TabItem { text: "Servers" }
                    TabItem { text: "Versions" }
                }

                StackLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    currentIndex: tabs.currentIndex

                    ScrollView {
                        id: serversScroll
                        // Where the view starts in the content, and how much it shows:
                        // never more than the window, as before the first layout the
                        // view is as tall as all its content.
                        readonly property real viewTop: ScrollBar.vertical.position * contentHeight
                        readonly property real viewHeight: Window.window ? Math.min(height, Window.height) : 0
                        objectName: "ServersTab"
                        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                        // In sight while cards lie below the edge: in a short
                        // window only the first card or two show.
                        ScrollBar.vertical: MoreScrollBar {
                            id: serversBar
                            objectName: "ServersScrollBar"
                            parent: serversScroll
                            x: serversScroll.width - width
                            height: serversScroll.height
                        }
                        contentWidth: availableWidth
                        clip: true

                        Column {
                            id: groupColumn
                            width: serversScroll.availableWidth - serversBar.room
                            topPadding: 8
                            Repeater {
                                model: page.overview.groups
                                delegate: ColumnLayout {
                                    id: group
                                    required property CardGroupViewModel item
                                    // Until the column has placed a new group it sits at the top,
                                    // in the view: it makes no card before.
                                    property bool placed: false
                                    Connections {
                                        target: groupColumn // qmllint disable unqualified
                                        function onPositioningComplete() { group.placed = true }
                                    }
                                    width: parent.width
                                    spacing: 6
                                    ColumnTitle {
                                        objectName: "GroupTitle"
                                        text: group.item.title
                                        visible: group.item.hasTitle
                                    }
                                    // The group's cards in rows, every card the same room (the
                                    // tallest card's height). The holder is as tall as all its
                                    // rows; the grid inside covers only the part of it in the
                                    // view, so only the cards there are made (and those within
                                    // half a screen, ahead of a scroll), and the rest as they
                                    // scroll in: a large estate's thousands of cards would
                                    // otherwise all be made, laid out, kept in memory and
                                    // walked by every frame drawn.
                                    Item {
                                        id: cards
                                        readonly property int count: group.item.cards.count
                                        readonly property real spacing: 10
                                        readonly property real cardWidth: Math.max(160, Math.min(300, width))
                                        readonly property int perRow: Math.max(1, Math.floor((width + spacing) / (cardWidth + spacing)))
                                        readonly property int rows: Math.ceil(count / perRow)
                                        // The part of the holder in the view (in its own coordinates).
                                        readonly property real shownTop: Math.max(0, serversScroll.viewTop - y - group.y) // qmllint disable unqualified
                                        readonly property real shownBottom: Math.min(height, serversScroll.viewTop - y - group.y + serversScroll.viewHeight) // qmllint disable unqualified
                                        // Within half a screen of the view: a grid out of it holds no card.
                                        readonly property bool near: group.placed && shownBottom > -serversScroll.viewHeight / 2 && shownTop < height + serversScroll.viewHeight / 2 // qmllint disable unqualified
                                        Layout.fillWidth: true
                                        Layout.bottomMargin: 8
                                        Layout.preferredHeight: rows > 0 ? rows * (page.cardPlace + spacing) - spacing : 0 // qmllint disable unqualified
                                        onShownTopChanged: grid.follow()
                                        GridView {
                                            id: grid
                                            // The grid's content scrolls with its place in the holder: a
                                            // card sits where the whole grid would put it. Set, not bound:
                                            // the grid moves its content back to the start whenever it is
                                            // given its model.
                                            function follow() {
                                                if (contentY !== cards.shownTop) contentY = cards.shownTop
                                            }
                                            objectName: "ServerCards"
                                            y: cards.shownTop
                                            width: cards.width + cards.spacing
                                            height: Math.max(0, cards.shownBottom - cards.shownTop)
                                            onModelChanged: follow()
                                            onContentYChanged: if (contentY !== cards.shownTop) Qt.callLater(follow) // qmllint disable
                                            Component.onCompleted: follow()
                                            cellWidth: cards.cardWidth + cards.spacing
                                            cellHeight: page.cardPlace + cards.spacing // qmllint disable unqualified
                                            cacheBuffer: Math.max(0, serversScroll.viewHeight / 2) // qmllint disable unqualified
                                            interactive: false
                                            keyNavigationEnabled: false
                                            highlightFollowsCurrentItem: false
                                            currentIndex: -1
                                            model: cards.near ? group.item.cards : null
                                            // A card is made over a few turns of the event loop, so that a
                                            // screenful of new cards never holds the window up in one.
                                            delegate: Item {
                                                id: slot
                                                required property CardViewModel item
                                                width: cards.cardWidth // qmllint disable unqualified
                                                height: page.cardPlace // qmllint disable unqualified
                                                Loader {
                                                    // Let go before the card's bindings would read a card or a
                                                    // row that is gone: the grid lets go of its dropped
                                                    // delegates only at its next layout.
                                                    active: slot.item !== null && slot.item.hasRow
                                                    asynchronous: true
                                                    sourceComponent: ServerCard {
                                                        item: slot.item // qmllint disable unqualified
                                                        cardWidth: slot.width // qmllint disable unqualified
                                                        onHeightChanged: {
                                                            if (height <= page.madeCardHeight) return // qmllint disable unqualified
                                                            page.madeCardHeight = height // qmllint disable unqualified
                                                            Qt.callLater(page.fitCards) // qmllint disable unqualified
                                                        }
                                                    }
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }

                    // One row per server: a list view makes only the rows in
                    // sight, so a large estate's rows are neither all made nor
                    // all laid out again when the versions change. The summary
                    // above them scrolls with them.
                    ListView {
                        id: versionsList
                        objectName: "VersionsTab"
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        // In sight while more lies below: in a short window
                        // the ring alone fills the view.
                        ScrollBar.vertical: MoreScrollBar {
                            id: versionsBar
                            objectName: "VersionsScrollBar"
                        }
                        // No rows are made while the tab is not shown.
                        model: tabs.currentIndex === 1 ? page.versions.rows : null
                        delegate: VersionRow {
                            width: ListView.view ? ListView.view.width - versionsBar.room : implicitWidth // qmllint disable unqualified
                        }

                        // Here and below: Qt 6.4's qmllint cannot follow an id into the header.
                        header: ColumnLayout {
                            width: versionsList.width - versionsBar.room // qmllint disable unqualified
                            spacing: 12

                            // The ring beside the headline and counts, or over
                            // them when the room is too narrow for both.
                            GridLayout {
                                Layout.fillWidth: true
                                Layout.topMargin: 8
                                columns: width >= 170 + 24 + 260 ? 2 : 1
                                columnSpacing: 24
                                rowSpacing: 12
                                PieChart {
                                    objectName: "ReleaseRing"
                                    Layout.preferredWidth: 170
                                    Layout.minimumWidth: 170
                                    Layout.preferredHeight: 170
                                    Layout.alignment: Qt.AlignTop
                                    // Qt 6.4's qmllint cannot see the charts' C++ value types.
                                    slices: page.versions.slices // qmllint disable type unqualified
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignTop
                                    spacing: 10
                                    Heading {
                                        objectName: "VersionsHeadline"
                                        Layout.fillWidth: true
                                        text: page.versions.headline // qmllint disable unqualified
                                    }
                                    Flow {
                                        Layout.fillWidth: true
                                        spacing: 8
                                        Repeater {
                                            model: page.versions.counts // qmllint disable unqualified
                                            delegate: AreaFrame {
                                                id: box
                                                required property VersionCountViewModel item
                                                width: 120
                                                leftPadding: 10 + 4
                                                rightPadding: 10 + 1
                                                topPadding: 8 + 1
                                                bottomPadding: 8 + 1
                                                isOk: item.isOk
                                                isWarning: item.isWarning
                                                isCritical: item.isCritical
                                                contentItem: ColumnLayout {
                                                    spacing: 2
                                                    PlainText {
                                                        text: box.item.count
                                                        font.pixelSize: 22
                                                        font.weight: 600
                                                    }
                                                    MutedText {
                                                        Layout.fillWidth: true
                                                        text: box.item.title
                                                        font.pixelSize: 12
                                                        wrapMode: Text.Wrap
                                                    }
                                                }
                                            }
                                        }
                                    }
                                    Column {
                                        Layout.fillWidth: true
                                        Repeater {
                                            model: page.versions.legend // qmllint disable unqualified
                                            delegate: RowLayout {
                                                id: legend
                                                required property ReleaseLegendViewModel item
                                                objectName: "ReleaseLegend"
                                                spacing: 8
                                                height: implicitHeight + 4
                                                Rectangle {
                                                    Layout.alignment: Qt.AlignVCenter
                                                    width: 12
                                                    height: 12
                                                    radius: 3
                                                    color: legend.item.brush
                                                }
                                                PlainText {
                                                    Layout.alignment: Qt.AlignVCenter
                                                    text: legend.item.release
                                                }
                                                MutedText {
                                                    Layout.alignment: Qt.AlignVCenter
                                                    text: legend.item.servers
                                                    font.pixelSize: 12
                                                }
                                            }
                                        }
                                    }
                                }
                            }

                            MutedText {
                                objectName: "VersionsNote"
                                Layout.fillWidth: true
                                text: page.versions.note // qmllint disable unqualified
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                            }

                            // The gap between the note and the rows.
                            Item {
                                Layout.preferredHeight: 0
                            }
                        }
                    }
                }
            }

            Card {
                id: alerts
                objectName: "AlertsColumn"
                Layout.preferredWidth: body.wide ? 300 : -1
                Layout.fillWidth: !body.wide
                // Under the tabs it takes at most a third of the height.
                Layout.maximumHeight: body.wide ? 1e6 : Math.max(120, body.height / 3)
                Layout.alignment: Qt.AlignTop
                visible: page.overview.hasAlerts
                leftPadding: 12
                topPadding: 10
                rightPadding: 12
                bottomPadding: 10
                // An id inside a control's deferred item only makes the item load at once.
                contentItem: ColumnLayout { // qmllint disable deferred-property-id
                    spacing: 0
                    ColumnTitle {
                        text: "LATEST ALERTS"
                        Layout.bottomMargin: 6
                    }
                    MutedText {
                        objectName: "NoAlerts"
                        text: "No alerts in the last 24 hours."
                        font.pixelSize: 12
                        visible: page.overview.noAlerts
                    }
                    ScrollView {
                        id: alertsScroll
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(620, alertList.implicitHeight)
                        // Under the tabs the card may be lower: the list scrolls in what is left.
                        Layout.maximumHeight: Math.min(620, alertList.implicitHeight)
                        Layout.fillHeight: true
                        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                        // In sight while alerts lie below the card's edge.
                        ScrollBar.vertical: MoreScrollBar {
                            id: alertsBar
                            objectName: "AlertsScrollBar"
                            parent: alertsScroll
                            x: alertsScroll.width - width
                            height: alertsScroll.height
                        }
                        contentWidth: availableWidth
                        clip: true
                        Column {
                            id: alertList
                            width: alertsScroll.availableWidth - alertsBar.room
                            spacing: 4
                            Repeater {
                                model: page.overview.latestAlerts
                                delegate: LatestAlert {}
                            }
                        }
                    }
                }
            }
        }
    }
}
