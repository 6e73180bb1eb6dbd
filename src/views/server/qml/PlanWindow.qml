import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// One query's plan: the heading, the query hash, saving and copying the
// plan, its note and the last message, then a card per statement with its
// text, facts, warnings, missing indexes and operator tree.
Window {
    id: window
    required property PlanViewModel viewModel
    readonly property PlanViewModel vm: viewModel

    title: vm.title
    width: 1040
    height: 760
    minimumWidth: 640
    minimumHeight: 400
    color: Theme.background
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    Universal.accent: Theme.accent
    Universal.foreground: Theme.foreground
    Universal.background: Theme.background

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 16
        anchors.bottomMargin: 16
        spacing: 0

        // Heading, hash and buttons on one line while they fit; narrower,
        // the hash and the buttons take lines of their own.
        GridLayout {
            id: head
            readonly property bool oneLine: width >= heading.implicitWidth + hashText.implicitWidth + buttons.lineWidth + 2 * 8
            Layout.fillWidth: true
            Layout.bottomMargin: 6
            columns: oneLine ? 3 : 1
            columnSpacing: 8
            rowSpacing: 6
            Heading {
                id: heading
                objectName: "PlanHeading"
                text: window.vm.heading
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Layout.maximumWidth: head.width
                Layout.alignment: Qt.AlignVCenter
            }
            SelectableText {
                id: hashText
                objectName: "PlanHash"
                text: window.vm.hash
                value: true
                opacity: 0.7
                clip: true
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.preferredWidth: head.oneLine ? -1 : 0
                Layout.alignment: Qt.AlignVCenter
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
                readonly property real lineWidth: saveButton.implicitWidth + copyButton.implicitWidth + spacing
                spacing: 8
                Button {
                    id: saveButton
                    objectName: "SavePlanButton"
                    text: "Save plan..."
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 4
                    bottomPadding: 4
                    enabled: window.vm.saveCommand.canExecute
                    onClicked: window.vm.saveCommand.execute()
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: "Save the plan as a .sqlplan, which SQL Server Management Studio opens"
                }
                Button {
                    id: copyButton
                    objectName: "CopyXmlButton"
                    text: "Copy XML"
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 4
                    bottomPadding: 4
                    enabled: window.vm.copyXmlCommand.canExecute
                    onClicked: window.vm.copyXmlCommand.execute()
                }
            }
        }

        MutedText {
            objectName: "PlanNote"
            text: window.vm.note
            visible: window.vm.hasNote
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        PlainText {
            objectName: "PlanMessage"
            text: window.vm.message
            visible: window.vm.hasMessage
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.topMargin: 4
        }

        ScrollView {
            id: scroller
            objectName: "PlanScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 10
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            ScrollBar.vertical: MoreScrollBar { id: scrollerBar; parent: scroller; x: scroller.width - width; height: scroller.height }

            // The cards clear of the scroll bar.
            Column {
                width: scroller.availableWidth - scrollerBar.room
                spacing: 12
                Repeater {
                    objectName: "Statements"
                    model: window.vm.statements
                    delegate: statementCard
                }
            }
        }
    }

    Component {
        id: statementCard
        Card {
            id: card
            required property PlanStatementViewModel item
            required property int index
            objectName: "Statement" + index
            width: parent ? parent.width : implicitWidth
            leftPadding: 14
            rightPadding: 14
            topPadding: 12
            bottomPadding: 12

            // An id inside a control's deferred item only makes the item load at once.
            contentItem: ColumnLayout { // qmllint disable deferred-property-id
                spacing: 8

                Item {
                    // At most four lines of the statement's text show.
                    objectName: "StatementTextBox"
                    Layout.fillWidth: true
                    implicitHeight: Math.min(statementText.implicitHeight, lines.lineSpacing * 4 + 1)
                    clip: true
                    FontMetrics {
                        id: lines
                        font: statementText.font
                    }
                    SelectableText {
                        id: statementText
                        objectName: "StatementText"
                        width: parent.width
                        text: card.item.text
                        value: true
                        font.pixelSize: 12
                        wrapMode: TextEdit.Wrap
                    }
                }
                MutedText {
                    objectName: "StatementFacts"
                    text: card.item.facts
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }

                ColumnTitle {
                    objectName: "WarningsTitle"
                    text: "WARNINGS"
                    visible: card.item.hasWarnings
                    Layout.topMargin: 4
                }
                Repeater {
                    model: card.item.hasWarnings ? card.item.warnings : null
                    delegate: RowLayout {
                        id: warningRow
                        required property PlanWarningViewModel item
                        spacing: 8
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        Layout.bottomMargin: 2
                        Tag {
                            text: "warning"
                            classes: ["tag", "warn"]
                            Layout.leftMargin: 0
                            Layout.alignment: Qt.AlignTop
                        }
                        PlainText {
                            objectName: "WarningWhere"
                            text: warningRow.item.where
                            font.weight: 600
                            elide: Text.ElideRight
                            Layout.preferredWidth: 170
                            Layout.maximumWidth: 170
                            Layout.alignment: Qt.AlignTop
                            HoverHandler { id: whereHover }
                            ToolTip.visible: whereHover.hovered
                            ToolTip.delay: 600
                            ToolTip.text: warningRow.item.where
                        }
                        SelectableText {
                            objectName: "WarningMessage"
                            text: warningRow.item.message
                            wrapMode: TextEdit.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }

                ColumnTitle {
                    objectName: "MissingIndexesTitle"
                    text: "MISSING INDEXES"
                    visible: card.item.hasMissingIndexes
                    Layout.topMargin: 4
                }
                Repeater {
                    model: card.item.hasMissingIndexes ? card.item.missingIndexes : null
                    delegate: RowLayout {
                        id: indexRow
                        required property MissingIndexViewModel item
                        required property int index
                        spacing: 8
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        Layout.bottomMargin: 6
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            PlainText {
                                objectName: "MissingIndexLine"
                                text: indexRow.item.line
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            SelectableText {
                                objectName: "MissingIndexStatement"
                                text: indexRow.item.createStatement
                                value: true
                                font.pixelSize: 12
                                wrapMode: TextEdit.Wrap
                                Layout.fillWidth: true
                            }
                        }
                        Button {
                            objectName: "CopyIndexButton" + indexRow.index
                            text: indexRow.item.copyWords
                            leftPadding: 12
                            rightPadding: 12
                            topPadding: 3
                            bottomPadding: 3
                            Layout.alignment: Qt.AlignTop
                            onClicked: indexRow.item.copyCommand.execute()
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                            ToolTip.text: "Put the CREATE INDEX statement on the clipboard"
                        }
                    }
                }

                ColumnTitle {
                    objectName: "OperatorsTitle"
                    text: "OPERATORS, WITH THEIR SHARE OF THE COST"
                    visible: card.item.hasRoots
                    Layout.topMargin: 4
                }
                TreeView {
                    id: tree
                    objectName: "OperatorTree"
                    visible: card.item.hasRoots
                    model: card.item.roots
                    interactive: false
                    clip: true
                    Layout.fillWidth: true
                    // Every row shows: the page scrolls, not the tree.
                    Layout.preferredHeight: rows * 26
                    rowHeightProvider: function () { return 26 }
                    columnWidthProvider: function () { return tree.width }
                    onWidthChanged: forceLayout()

                    function expandAsAsked() {
                        for (const index of model.expandedIndexes()) {
                            expandToIndex(index)
                            expand(cellAtIndex(index).y)
                        }
                    }
                    Component.onCompleted: expandAsAsked()
                    Connections {
                        target: card.item.roots
                        function onExpansionChanged() { tree.expandAsAsked() }
                    }

                    delegate: Item {
                        id: node
                        required property TreeView treeView
                        required property bool expanded
                        required property bool hasChildren
                        required property int depth
                        required property int row
                        required property string title
                        required property string detail
                        required property string cost
                        required property real costWidth
                        required property bool isCostly
                        required property bool hasWarnings
                        required property var warningText
                        // Here and below: Qt 6.4's qmllint cannot follow an id into a delegate or a loaded component.
                        implicitWidth: tree.width // qmllint disable unqualified
                        implicitHeight: 26

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: node.depth * 16
                            spacing: 8
                            PlainText {
                                // The fold arrow of an operator that feeds others.
                                text: node.hasChildren ? (node.expanded ? "\u25BE" : "\u25B8") : ""
                                color: Theme.baseMedium
                                Layout.preferredWidth: 12
                                Layout.alignment: Qt.AlignVCenter
                                TapHandler {
                                    enabled: node.hasChildren
                                    onTapped: node.treeView.toggleExpanded(node.row)
                                }
                            }
                            PlainText {
                                objectName: "NodeCost"
                                text: node.cost
                                color: node.isCostly ? Theme.costly : Theme.foreground // qmllint disable unqualified
                                font.weight: 600
                                horizontalAlignment: Text.AlignRight
                                Layout.preferredWidth: 50
                                Layout.alignment: Qt.AlignVCenter
                            }
                            Rectangle {
                                objectName: "NodeCostBar"
                                implicitWidth: 62
                                implicitHeight: 8
                                radius: 2
                                color: Theme.baseLow
                                Layout.alignment: Qt.AlignVCenter
                                Rectangle {
                                    objectName: "NodeCostFill"
                                    anchors.left: parent.left
                                    width: node.costWidth
                                    height: parent.height
                                    radius: 2
                                    color: Theme.accent
                                }
                            }
                            PlainText {
                                objectName: "NodeTitle"
                                text: node.title
                                font.weight: 600
                                Layout.alignment: Qt.AlignVCenter
                            }
                            MutedText {
                                objectName: "NodeDetail"
                                text: node.detail
                                font.pixelSize: 12
                                elide: Text.ElideRight
                                Layout.fillWidth: !node.hasWarnings
                                Layout.alignment: Qt.AlignVCenter
                            }
                            Tag {
                                objectName: "NodeWarning"
                                text: "warning"
                                classes: ["tag", "warn"]
                                visible: node.hasWarnings
                                Layout.leftMargin: 0
                                Layout.alignment: Qt.AlignVCenter
                                HoverHandler { id: warningHover }
                                ToolTip.visible: warningHover.hovered
                                ToolTip.delay: 600
                                ToolTip.text: node.warningText ?? ""
                            }
                            Item {
                                visible: node.hasWarnings
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }
    }
}
