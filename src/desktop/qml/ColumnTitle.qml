import QtQuick
import Quillmar.Desktop

PlainText {
    color: Theme.baseMedium
    font.pixelSize: 12
    font.weight: 600
}
