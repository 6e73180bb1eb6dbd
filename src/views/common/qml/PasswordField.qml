import QtQuick
import QtQuick.Controls
import Quillmar.Desktop

// A text box that hides what is typed behind bullets, with a button at its
// end that shows the text while it is pressed in.
TextField {
    id: box
    echoMode: reveal.checked ? TextInput.Normal : TextInput.Password
    passwordCharacter: "\u2022"
    rightPadding: reveal.width + 6
    selectByMouse: true
    placeholderTextColor: Theme.baseMedium

    IconButton {
        id: reveal
        objectName: "RevealButton"
        checkable: true
        flat: true
        focusPolicy: Qt.NoFocus
        anchors.right: parent.right
        anchors.rightMargin: 3
        anchors.verticalCenter: parent.verticalCenter
        // An eye.
        iconData: "M12,5 C7,5 3,8.5 1,12 C3,15.5 7,19 12,19 C17,19 21,15.5 23,12 C21,8.5 17,5 12,5 Z "
                  + "M12,8 A4,4 0 1 1 12,16 A4,4 0 1 1 12,8 Z M12,10 A2,2 0 1 1 12,14 A2,2 0 1 1 12,10 Z"
    }
}
