import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// One database file: database, file (its path in the tool tip), type, size,
// its state, and the read and write latency over what was read and written.
RowFrame {
    id: file
    // The row's item is gone for a moment while the list drops the row (a
    // read that replaced it), hence the "?." on it.
    required property FileRowViewModel item
    objectName: "FileRow"
    // An id inside a control's deferred item only makes the item load at once.
    contentItem: RowLayout { // qmllint disable deferred-property-id
        spacing: 0
        PlainText {
            objectName: "FileDatabase"
            Layout.preferredWidth: 170
            Layout.minimumWidth: 170
            Layout.maximumWidth: 170
            Layout.alignment: Qt.AlignVCenter
            rightPadding: 8
            text: file.item?.database ?? ""
            elide: Text.ElideRight
            HoverHandler { id: databaseHover }
            ToolTip.visible: databaseHover.hovered
            ToolTip.delay: 600
            ToolTip.text: file.item?.database ?? ""
        }
        PlainText {
            objectName: "FileName"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            rightPadding: 8
            text: file.item?.name ?? ""
            elide: Text.ElideRight
            HoverHandler { id: nameHover }
            ToolTip.visible: nameHover.hovered
            ToolTip.delay: 600
            ToolTip.text: file.item?.path ?? ""
        }
        MutedText {
            objectName: "FileType"
            Layout.preferredWidth: 60
            Layout.minimumWidth: 60
            Layout.maximumWidth: 60
            Layout.alignment: Qt.AlignVCenter
            text: file.item?.type ?? ""
            elide: Text.ElideRight
        }
        PlainText {
            objectName: "FileSize"
            Layout.preferredWidth: 90
            Layout.minimumWidth: 90
            Layout.maximumWidth: 90
            Layout.alignment: Qt.AlignVCenter
            text: file.item?.size ?? ""
            elide: Text.ElideRight
        }
        Item {
            Layout.preferredWidth: 90
            Layout.minimumWidth: 90
            Layout.fillHeight: true
            // Only the ok, warning and critical looks: any other state keeps
            // the plain tag with its word.
            StateTag {
                objectName: "FileState"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: file.item?.stateText ?? ""
                isOk: file.item?.isOk ?? false
                isWarning: file.item?.isWarning ?? false
                isCritical: file.item?.isCritical ?? false
            }
        }
        ColumnLayout {
            Layout.preferredWidth: 130
            Layout.minimumWidth: 130
            Layout.maximumWidth: 130
            spacing: 0
            PlainText {
                objectName: "FileReadLatency"
                text: file.item?.readLatency ?? ""
                font.weight: 600
            }
            MutedText {
                Layout.fillWidth: true
                text: file.item?.read ?? ""
                font.pixelSize: 11
                elide: Text.ElideRight
            }
        }
        ColumnLayout {
            Layout.preferredWidth: 130
            Layout.minimumWidth: 130
            Layout.maximumWidth: 130
            spacing: 0
            PlainText {
                objectName: "FileWriteLatency"
                text: file.item?.writeLatency ?? ""
                font.weight: 600
            }
            MutedText {
                Layout.fillWidth: true
                text: file.item?.written ?? ""
                font.pixelSize: 11
                elide: Text.ElideRight
            }
        }
        Item { Layout.preferredWidth: 90; Layout.minimumWidth: 90 }
    }
}
