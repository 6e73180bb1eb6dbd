import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// One user session: a dot in its state's colour and its id, who runs it
// where, what it does and waits on, its CPU, what blocks it, its last batch,
// and the statement it runs under the row, cut after two lines.
RowFrame {
    id: session
    // The row's item is gone for a moment while the list drops the row (a
    // read that replaced it), hence the "?." on it.
    required property SessionRowViewModel item
    objectName: "SessionRow"
    // An id inside a control's deferred item only makes the item load at once.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            RowLayout {
                Layout.preferredWidth: 60
                Layout.minimumWidth: 60
                Layout.maximumWidth: 60
                spacing: 6
                Rectangle {
                    objectName: "SessionDot"
                    Layout.alignment: Qt.AlignVCenter
                    implicitWidth: 8
                    implicitHeight: 8
                    radius: 4
                    color: session.item?.isCritical ? Theme.critical : session.item?.isWarning ? Theme.warning : Theme.baseLow
                }
                PlainText {
                    objectName: "SessionId"
                    Layout.fillWidth: true
                    text: session.item?.id ?? ""
                    font.weight: 600
                    elide: Text.ElideRight
                }
            }
            PlainText {
                objectName: "SessionWho"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                rightPadding: 8
                text: session.item?.who ?? ""
                elide: Text.ElideRight
                HoverHandler { id: whoHover }
                ToolTip.visible: whoHover.hovered
                ToolTip.delay: 600
                ToolTip.text: session.item?.who ?? ""
            }
            PlainText {
                objectName: "SessionDatabase"
                Layout.preferredWidth: 150
                Layout.minimumWidth: 150
                Layout.maximumWidth: 150
                Layout.alignment: Qt.AlignTop
                rightPadding: 8
                text: session.item?.database ?? ""
                elide: Text.ElideRight
                HoverHandler { id: databaseHover }
                ToolTip.visible: databaseHover.hovered
                ToolTip.delay: 600
                ToolTip.text: session.item?.database ?? ""
            }
            ColumnLayout {
                Layout.preferredWidth: 140
                Layout.minimumWidth: 140
                Layout.maximumWidth: 140
                Layout.alignment: Qt.AlignTop
                spacing: 0
                PlainText {
                    objectName: "SessionDoing"
                    Layout.fillWidth: true
                    rightPadding: 8
                    text: session.item?.doing ?? ""
                    elide: Text.ElideRight
                }
                MutedText {
                    objectName: "SessionWait"
                    Layout.fillWidth: true
                    rightPadding: 8
                    text: session.item?.wait ?? ""
                    font.pixelSize: 11
                    elide: Text.ElideRight
                    HoverHandler { id: waitHover }
                    ToolTip.visible: waitHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: session.item?.wait ?? ""
                }
            }
            PlainText {
                objectName: "SessionCpu"
                Layout.preferredWidth: 90
                Layout.minimumWidth: 90
                Layout.maximumWidth: 90
                Layout.alignment: Qt.AlignTop
                text: session.item?.cpu ?? ""
                elide: Text.ElideRight
            }
            PlainText {
                objectName: "SessionBlocking"
                Layout.preferredWidth: 170
                Layout.minimumWidth: 170
                Layout.maximumWidth: 170
                Layout.alignment: Qt.AlignTop
                rightPadding: 8
                text: session.item?.blocking ?? ""
                wrapMode: Text.Wrap
            }
            MutedText {
                objectName: "SessionLastBatch"
                Layout.preferredWidth: 110
                Layout.minimumWidth: 110
                Layout.maximumWidth: 110
                Layout.alignment: Qt.AlignTop
                text: session.item?.lastBatch ?? ""
                elide: Text.ElideRight
            }
        }
        SelectableText {
            id: statement
            objectName: "SessionStatement"
            Layout.fillWidth: true
            Layout.leftMargin: 66
            // Two lines at most: the rest of a long statement is cut off.
            Layout.maximumHeight: Math.ceil(lines.lineSpacing * 2)
            clip: true
            visible: session.item?.hasStatement ?? false
            value: true
            text: session.item?.statement ?? ""
            font.pixelSize: 12
            wrapMode: TextEdit.Wrap
            FontMetrics {
                id: lines
                font: statement.font
            }
        }
    }
}
