import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Server

// One metric of the History tab over the period: its title, its line and
// its caption.
Card {
    id: chart
    required property ChartViewModel item
    objectName: "SmallChart"
    width: 340
    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    contentItem: ColumnLayout {
        spacing: 6
        PlainText {
            objectName: "SmallChartTitle"
            Layout.fillWidth: true
            text: chart.item.title
            font.weight: 600
            elide: Text.ElideRight
        }
        LineChart {
            objectName: "SmallChartLine"
            Layout.fillWidth: true
            Layout.preferredHeight: 110
            // Qt 6.4's qmllint cannot see the charts' C++ value types.
            points: chart.item.points // qmllint disable type
            stroke: Theme.accent
        }
        MutedText {
            objectName: "SmallChartCaption"
            Layout.fillWidth: true
            text: chart.item.caption
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }
}
