import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// One alert of the LATEST ALERTS column; clicking it opens its server.
CardButton {
    id: alert
    // The row's item is gone for a moment while the list drops the row (a
    // read that replaced it), hence the "?." on it.
    required property LatestAlertViewModel item
    objectName: "LatestAlert"
    width: parent ? parent.width : implicitWidth
    toolTip: item.message
    onClicked: item.openCommand.execute()
    contentItem: RowLayout {
        spacing: 6
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.topMargin: 3
            Layout.bottomMargin: 3
            spacing: 1
            PlainText {
                Layout.fillWidth: true
                text: alert.item?.title ?? ""
                font.weight: 600
                elide: Text.ElideRight
            }
            MutedText {
                objectName: "AlertMessage"
                Layout.fillWidth: true
                text: alert.item?.message ?? ""
                font.pixelSize: 12
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            MutedText {
                Layout.fillWidth: true
                text: alert.item?.when ?? ""
                font.pixelSize: 11
                wrapMode: Text.Wrap
            }
        }
        StateTag {
            objectName: "AlertState"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 3
            Layout.rightMargin: 4
            text: alert.item?.stateText ?? ""
            isOk: alert.item?.isOk ?? false
            isWarning: alert.item?.isWarning ?? false
            isCritical: alert.item?.isCritical ?? false
            isFailed: alert.item?.isFailed ?? false
        }
    }
}
