import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop

// A small coloured label. `classes` may hold "warn", "differs", "source",
// "target", "failed" and the states "ok", "warning", "critical", "broken".
Control {
    id: tag
    property var classes: []
    property string text
    // Unset for a moment while a tag is made a piece at a time (a card
    // loaded asynchronously): what reads it waits for it.
    readonly property var look: QuillmarStyles.tagLook(classes, Theme.dark)
    leftPadding: 6
    rightPadding: 6
    topPadding: 1
    bottomPadding: 1
    Layout.leftMargin: 8
    Layout.alignment: Qt.AlignVCenter
    background: Rectangle {
        objectName: "TagBox"
        radius: 8
        color: tag.look ? tag.look.background : "transparent"
    }
    contentItem: Text {
        text: tag.text
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: tag.look ? tag.look.foreground : "transparent"
    }
}
