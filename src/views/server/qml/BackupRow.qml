import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// One database's backups: its state and name over its recovery model, a
// cell per day coloured by the backups of that day, and the summary. Too
// narrow for the three side by side, they stack, and the day cells show the
// newest days that fit.
RowFrame {
    id: backup
    required property BackupRowViewModel item
    objectName: "BackupRow"
    // The name's column, the days and the summary at 160 at least.
    readonly property bool wide: availableWidth >= 210 + 14 + days.implicitWidth + 14 + 160
    // An id inside a control's deferred item only makes the item load at once.
    contentItem: GridLayout { // qmllint disable deferred-property-id
        columns: backup.wide ? 3 : 1
        columnSpacing: 14
        rowSpacing: 4
        // A fixed column: the day cells start at the same place in every
        // row, however long the name or the summary.
        ColumnLayout {
            Layout.preferredWidth: 210
            Layout.minimumWidth: 210
            Layout.maximumWidth: 210
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            RowLayout {
                spacing: 6
                StateTag {
                    objectName: "BackupState"
                    text: backup.item.stateText
                    isOk: backup.item.isOk
                    isWarning: backup.item.isWarning
                    isCritical: backup.item.isCritical
                }
                PlainText {
                    objectName: "BackupName"
                    Layout.maximumWidth: 140
                    Layout.alignment: Qt.AlignVCenter
                    text: backup.item.name
                    font.weight: 600
                    elide: Text.ElideRight
                    HoverHandler { id: nameHover }
                    ToolTip.visible: nameHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: backup.item.name
                }
            }
            MutedText {
                objectName: "BackupRecovery"
                text: backup.item.recovery + " recovery"
                font.pixelSize: 11
            }
        }
        // The cells the room holds, the newest last: the oldest give way.
        Item {
            objectName: "BackupDaysView"
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: !backup.wide
            Layout.preferredWidth: days.implicitWidth
            Layout.maximumWidth: days.implicitWidth
            implicitHeight: days.implicitHeight
            clip: true
            Row {
                id: days
                objectName: "BackupDays"
                x: Math.min(0, parent.width - implicitWidth)
                spacing: 2
                Repeater {
                    model: backup.item.days
                    delegate: Rectangle {
                        id: day
                        required property BackupCellViewModel item
                        objectName: "BackupDay"
                        width: 13
                        height: 13
                        radius: 2
                        color: Qt.rgba(day.item.color.r, day.item.color.g, day.item.color.b, day.item.color.a * day.item.opacity)
                        border.width: day.item.logOnly ? 2 : 1
                        border.color: day.item.logOnly ? day.item.color : Theme.baseLow
                        HoverHandler { id: dayHover }
                        ToolTip.visible: dayHover.hovered
                        ToolTip.delay: 300
                        ToolTip.text: day.item.tip
                    }
                }
            }
        }
        PlainText {
            objectName: "BackupSummary"
            Layout.fillWidth: true
            Layout.preferredWidth: backup.wide ? 0 : -1
            Layout.alignment: Qt.AlignVCenter
            text: backup.item.summary
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
}
