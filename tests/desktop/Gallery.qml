import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import Quillmar.Desktop

// Every shared style on one page, for screenshots and colour probes.
Window {
    id: window
    width: 760
    height: 640
    color: Theme.background
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    Universal.accent: Theme.accent

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        HeaderFrame {
            Layout.fillWidth: true
            contentItem: RowLayout {
                PlainText { text: "Header"; Layout.fillWidth: true }
                Button { text: "Account"; width: 34; height: 34 }
            }
        }

        ColumnLayout {
            Layout.margins: 12
            spacing: 8
            Heading { text: "Heading" }
            MutedText { text: "Muted text" }
            ErrorLine { text: "Error text" }
            ColumnTitle { text: "COLUMN TITLE" }
            ValueText { text: "SELECT 1 -- value" }
            SelectableText { text: "Selectable muted"; muted: true }

            RowLayout {
                spacing: 0
                Tag { objectName: "TagPlain"; text: "plain" }
                Tag { objectName: "TagWarn"; text: "warn"; classes: ["warn"] }
                Tag { objectName: "TagDiffers"; text: "differs"; classes: ["differs"] }
                Tag { objectName: "TagSource"; text: "source"; classes: ["source"] }
                Tag { objectName: "TagTarget"; text: "target"; classes: ["target"] }
                Tag { objectName: "TagFailed"; text: "failed"; classes: ["failed"] }
                Tag { objectName: "TagWarnSource"; text: "warn source"; classes: ["warn", "source"] }
                Tag { objectName: "TagOk"; text: "ok"; classes: ["ok"] }
                Tag { objectName: "TagWarning"; text: "warning"; classes: ["warning"] }
                Tag { objectName: "TagCritical"; text: "critical"; classes: ["critical"] }
                Tag { objectName: "TagBroken"; text: "broken"; classes: ["broken"] }
            }

            Card {
                Layout.preferredWidth: 320
                contentItem: ColumnLayout {
                    PlainText { text: "A card"; font.weight: 600 }
                    MutedText { text: "with a thin border and round corners" }
                }
            }

            ColumnLayout {
                spacing: 0
                Layout.preferredWidth: 420
                RowFrame { Layout.fillWidth: true; contentItem: PlainText { text: "A list row" } }
                RowFrame { Layout.fillWidth: true; contentItem: PlainText { text: "Another row" } }
            }

            RowLayout {
                spacing: 6
                IconButton { iconData: QuillmarStyles.iconAssistant }
                IconButton { iconData: QuillmarStyles.iconImage }
                IconButton { iconData: QuillmarStyles.iconCopy }
                IconButton { iconData: QuillmarStyles.iconClear }
                IconButton { iconData: QuillmarStyles.iconSettings }
                IconButton { iconData: QuillmarStyles.iconPopOut }
                IconButton { iconData: QuillmarStyles.iconDock }
                SmallButton { text: "Small" }
                Button { text: "Accent"; highlighted: true }
                Button { text: "Plain" }
            }

            TabStrip {
                TabItem { text: "Health" }
                TabItem { text: "Activity" }
                TabItem { text: "Queries" }
            }
        }

        Item { Layout.fillHeight: true }

        BusyNote { busy: true; text: "Checking 3 servers" }

        StatusBar {
            Layout.fillWidth: true
            IconButton { iconData: QuillmarStyles.iconAssistant }
        }
        StatusNote { text: "Checked 3 servers: 2 ok, 1 warning." }
    }
}
