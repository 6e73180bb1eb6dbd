import QtQuick
import Quillmar.Desktop

PlainText {
    color: Theme.baseMedium
}
