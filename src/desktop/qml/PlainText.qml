import QtQuick
import Quillmar.Desktop

// Text as it came: never read as markup.
Text {
    color: Theme.foreground
    textFormat: Text.PlainText
    font.pixelSize: 14
}
