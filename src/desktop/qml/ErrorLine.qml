import QtQuick
import Quillmar.Desktop

PlainText {
    color: Theme.errorText
    wrapMode: Text.Wrap
}
