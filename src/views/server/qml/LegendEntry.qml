import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// One line of the history chart's legend: its colour, its title with the
// newest value, and the week-ago and range detail when there is one.
RowLayout {
    id: entry
    required property LegendViewModel item
    objectName: "LegendEntry"
    spacing: 6
    // The right and bottom margins of an entry on its wrapping panel.
    width: implicitWidth + 24
    height: implicitHeight + 4
    Rectangle {
        objectName: "LegendSwatch"
        Layout.alignment: Qt.AlignVCenter
        implicitWidth: 14
        implicitHeight: 4
        radius: 2
        color: entry.item.brush
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        Row {
            // The title, a blank, and the newest value in semibold.
            spacing: blank.advanceWidth
            TextMetrics {
                id: blank
                font.pixelSize: 14
                text: " "
            }
            PlainText {
                objectName: "LegendTitle"
                text: entry.item.title
            }
            PlainText {
                objectName: "LegendLatest"
                text: entry.item.latest
                font.weight: 600
            }
        }
        MutedText {
            objectName: "LegendDetail"
            visible: entry.item.hasDetail
            text: entry.item.detail
            font.pixelSize: 11
        }
    }
}
