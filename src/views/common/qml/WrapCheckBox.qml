import QtQuick
import QtQuick.Controls
import Quillmar.Desktop

// A check box whose text wraps instead of being cut.
CheckBox {
    id: box
    contentItem: PlainText {
        text: box.text
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        leftPadding: box.indicator.width + box.spacing
    }
}
