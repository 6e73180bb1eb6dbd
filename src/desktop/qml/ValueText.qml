import QtQuick
import Quillmar.Desktop

PlainText {
    font.family: QuillmarStyles.monoFamily
}
