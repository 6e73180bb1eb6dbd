import QtQuick
import QtQuick.Controls
import Quillmar.Desktop

// A tab of a tab strip. The style greys an unselected tab's label down to a
// fifth of the text colour, which reads as disabled: it takes the muted
// text's colour instead, and the full text colour once chosen or pointed at.
TabButton {
    id: tab
    font.pixelSize: 16
    width: implicitWidth
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(40, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 12
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0
    contentItem: PlainText {
        objectName: "TabLabel"
        text: tab.text
        font: tab.font
        color: tab.checked || tab.down || tab.hovered ? Theme.foreground : Theme.baseMedium
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
