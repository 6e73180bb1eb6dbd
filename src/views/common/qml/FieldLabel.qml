import QtQuick
import Quillmar.Desktop

// The label above a box of a form.
PlainText {
    wrapMode: Text.Wrap
}
