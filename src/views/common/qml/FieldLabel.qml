import QtQuick
import "qrc:/quillmar/desktop/qml"

// The label above a box of a form.
PlainText {
    wrapMode: Text.Wrap
}
