import QtQuick
import Quillmar.Desktop

// A link that opens its address with the desktop's programs.
PlainText {
    id: link
    property url target
    color: Theme.link
    font.underline: hover.hovered
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: DesktopWindows.openUrl(link.target)
    }
}
