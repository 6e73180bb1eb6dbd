import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// One query of the Top queries table: its database, runs, figures, last run
// and the start of its text; clicking it opens its card below the table.
RowFrame {
    id: query
    // The row's item is gone for a moment while the list drops the row (a
    // read that replaced it), hence the "?." on it.
    required property QueryRowViewModel item
    property bool selected: false
    signal chosen()
    objectName: "QueryRow"
    background: Rectangle {
        color: query.selected ? Theme.chromeMediumLow : query.hovered ? Theme.chromeMediumLow : "#00FFFFFF"
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.baseLow
        }
        Rectangle {
            visible: query.selected
            width: 3
            height: parent.height
            color: Theme.accent
        }
    }
    TapHandler { onTapped: query.chosen() }
    // An id inside a control's deferred item only makes the item load at once.
    contentItem: RowLayout { // qmllint disable deferred-property-id
        spacing: 0
        PlainText {
            objectName: "QueryDatabase"
            Layout.preferredWidth: 180
            Layout.minimumWidth: 180
            Layout.maximumWidth: 180
            Layout.alignment: Qt.AlignTop
            rightPadding: 8
            text: query.item?.database ?? ""
            elide: Text.ElideRight
            HoverHandler { id: databaseHover }
            ToolTip.visible: databaseHover.hovered
            ToolTip.delay: 600
            ToolTip.text: query.item?.database ?? ""
        }
        QueryFigure { column: 70; text: query.item?.runs ?? "" }
        QueryFigure { column: 80; text: query.item?.cpu ?? "" }
        QueryFigure { column: 80; text: query.item?.time ?? "" }
        QueryFigure { column: 90; text: query.item?.reads ?? "" }
        QueryFigure { column: 80; text: query.item?.writes ?? "" }
        QueryFigure { column: 110; text: query.item?.lastRun ?? "" }
        ValueText {
            objectName: "QueryText"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: query.item?.text ?? ""
            font.pixelSize: 12
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
    }

    component QueryFigure: PlainText {
        property real column
        Layout.preferredWidth: column
        Layout.minimumWidth: column
        Layout.maximumWidth: column
        Layout.alignment: Qt.AlignTop
        rightPadding: 8
        elide: Text.ElideRight
    }
}
