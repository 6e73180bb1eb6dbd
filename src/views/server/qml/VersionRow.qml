import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// One server's version: its name and release, its tag and build, and a note.
RowFrame {
    id: version
    // The row's item is gone for a moment while the list drops the row (a
    // project switched), hence the "?." on it.
    required property VersionRowViewModel item
    width: parent ? parent.width : implicitWidth
    // An id inside a control's deferred item only makes the item load at once.
    contentItem: RowLayout { // qmllint disable deferred-property-id
        spacing: 12
        // A fixed column: a long note beside it must not squeeze it, or
        // its row's tag would start left of the others'.
        ColumnLayout {
            Layout.preferredWidth: 190
            Layout.minimumWidth: 190
            Layout.maximumWidth: 190
            Layout.alignment: Qt.AlignTop
            spacing: 2
            PlainText {
                objectName: "VersionName"
                Layout.fillWidth: true
                text: version.item?.name ?? ""
                font.weight: 600
                elide: Text.ElideRight
                HoverHandler { id: nameHover }
                ToolTip.visible: nameHover.hovered
                ToolTip.text: version.item?.name ?? ""
            }
            MutedText {
                Layout.fillWidth: true
                text: version.item?.release ?? ""
                font.pixelSize: 12
                elide: Text.ElideRight
                HoverHandler { id: releaseHover }
                ToolTip.visible: releaseHover.hovered
                ToolTip.text: version.item?.release ?? ""
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.alignment: Qt.AlignTop
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                StateTag {
                    objectName: "VersionTag"
                    text: version.item?.tag ?? ""
                    isOk: version.item?.isOk ?? false
                    isWarning: version.item?.isWarning ?? false
                    isCritical: version.item?.isCritical ?? false
                }
                ValueText {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    text: version.item?.build ?? ""
                    font.pixelSize: 12
                }
            }
            PlainText {
                Layout.fillWidth: true
                text: version.item?.note ?? ""
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
    }
}
