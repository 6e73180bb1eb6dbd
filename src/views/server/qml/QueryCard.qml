import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// The selected query in full: its heading and hash, the plan, copy and
// close buttons, its totals, each run, waits and a note on a cut text, and
// the whole text. With no query every text is empty.
Card {
    id: card
    // The query shown; none while no query is selected.
    property QueryRowViewModel query
    property string copyWords
    required property AsyncCommand showPlanCommand
    required property AsyncCommand copyCommand
    required property Command closeCommand
    objectName: "QueryCard"
    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    // Lower than its content, the card scrolls: its owner keeps room for
    // the rows above it.
    // An id inside a control's deferred item only makes the item load at once.
    contentItem: ScrollView { // qmllint disable deferred-property-id
        id: cardScroll
        objectName: "QueryCardScroll"
        clip: true
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical: MoreScrollBar { id: cardScrollBar; parent: cardScroll; x: cardScroll.width - width; height: cardScroll.height }
        ColumnLayout {
            width: cardScroll.availableWidth - cardScrollBar.room
            spacing: 0
            // Heading, hash and buttons on one line while they fit; narrower,
            // each takes a line of its own, and the buttons wrap.
            GridLayout {
                id: head
                readonly property real headingRoom: Math.min(headingWidth.advanceWidth + 2, 480)
                readonly property bool oneLine: width >= headingRoom + hashText.implicitWidth + buttons.lineWidth + closeButton.implicitWidth + 3 * 8
                Layout.fillWidth: true
                columns: oneLine ? 4 : 1
                columnSpacing: 8
                rowSpacing: 6
                SelectableText {
                    objectName: "QueryHeading"
                    Layout.alignment: Qt.AlignVCenter
                    Layout.fillWidth: !head.oneLine
                    // Its whole width up to 480, beyond which it wraps.
                    Layout.preferredWidth: head.oneLine ? head.headingRoom : -1
                    Layout.minimumWidth: head.oneLine ? head.headingRoom : 0
                    TextMetrics {
                        id: headingWidth
                        font.pixelSize: 14
                        font.weight: 600
                        text: card.query ? card.query.heading : ""
                    }
                    text: card.query ? card.query.heading : ""
                    font.weight: 600
                    wrapMode: TextEdit.Wrap
                }
                SelectableText {
                    id: hashText
                    objectName: "QueryHash"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    Layout.preferredWidth: head.oneLine ? -1 : 0
                    clip: true
                    Layout.alignment: Qt.AlignVCenter
                    value: true
                    opacity: 0.7
                    text: card.query ? card.query.hash : ""
                    font.pixelSize: 12
                    HoverHandler { id: hashHover }
                    ToolTip.visible: hashHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: "The query hash, the same for the same query with other values"
                }
                Flow {
                    id: buttons
                    Layout.fillWidth: !head.oneLine
                    Layout.preferredWidth: head.oneLine ? lineWidth : -1
                    // Its buttons side by side.
                readonly property real lineWidth: showPlan.implicitWidth + copyQuery.implicitWidth + spacing
                    spacing: 8
                    Button {
                        id: showPlan
                        objectName: "ShowPlanButton"
                        text: "Show plan"
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 3
                        bottomPadding: 3
                        enabled: card.showPlanCommand.canExecute
                        onClicked: card.showPlanCommand.execute()
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: "Its plan as a tree, with each operator's share of the cost, its warnings and missing indexes"
                    }
                    Button {
                        id: copyQuery
                        objectName: "CopyQueryButton"
                        text: card.copyWords
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 3
                        bottomPadding: 3
                        enabled: card.copyCommand.canExecute
                        onClicked: card.copyCommand.execute()
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: "Put the whole text on the clipboard"
                    }
                }
                Button {
                    id: closeButton
                    objectName: "CloseQueryButton"
                    text: "Close"
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 3
                    bottomPadding: 3
                    enabled: card.closeCommand.canExecute
                    onClicked: card.closeCommand.execute()
                }
            }
            PlainText {
                objectName: "QueryTotals"
                Layout.fillWidth: true
                Layout.topMargin: 6
                text: card.query ? card.query.totals : ""
                wrapMode: Text.Wrap
            }
            PlainText {
                objectName: "QueryEachRun"
                Layout.fillWidth: true
                text: card.query ? card.query.eachRun : ""
                wrapMode: Text.Wrap
            }
            PlainText {
                objectName: "QueryWaits"
                Layout.fillWidth: true
                visible: card.query ? card.query.hasWaits : false
                text: card.query ? card.query.waits : ""
                wrapMode: Text.Wrap
            }
            MutedText {
                objectName: "QueryTextNote"
                Layout.fillWidth: true
                visible: card.query ? card.query.hasTextNote : false
                text: card.query ? card.query.textNote : ""
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            ScrollView {
                id: fullScroll
                objectName: "QueryFullScroll"
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.preferredHeight: Math.min(fullText.implicitHeight, 220)
                Layout.maximumHeight: 220
                clip: true
                SelectableText {
                    id: fullText
                    objectName: "QueryFullText"
                    value: true
                    text: card.query ? card.query.fullText : ""
                    font.pixelSize: 12
                }
            }
        }
    }
}
