import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop

// The name a server is shown and alerted with, and its group.
ColumnLayout {
    id: fields
    // Enter in one of the boxes.
    signal submitted()
    property alias name: nameBox.text
    property alias group: groupBox.text
    spacing: 4

    FieldLabel { text: "Name" }
    TextField {
        id: nameBox
        objectName: "NameBox"
        onAccepted: fields.submitted()
        placeholderText: "The name SQL Keldmoor shows and alerts with, such as Shop live"
        placeholderTextColor: Theme.baseMedium
        Layout.fillWidth: true
    }
    FieldLabel { text: "Group"; Layout.topMargin: 6 }
    TextField {
        id: groupBox
        objectName: "GroupBox"
        onAccepted: fields.submitted()
        placeholderText: "The group the overview shows it in, such as Production. Can be left empty"
        placeholderTextColor: Theme.baseMedium
        Layout.fillWidth: true
    }
}
