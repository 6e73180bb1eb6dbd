import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop

// Whether a newer version is out; "Download" opens the maker's download page.
DialogWindow {
    id: window
    // The UpdateViewModel.
    required property UpdateViewModel viewModel
    title: "Check for updates"
    width: 480

    Shortcut {
        sequences: ["Return", "Enter", "Esc"]
        onActivated: window.close()
    }

    buttons: RowLayout {
        spacing: 10
        Layout.alignment: Qt.AlignRight
        Button {
            objectName: "DownloadButton"
            text: "Download"
            highlighted: true
            visible: window.viewModel ? window.viewModel.canDownload : false
            Layout.minimumWidth: 80
            onClicked: {
                DesktopWindows.openUrl(DesktopWindows.downloadPage)
                window.close()
            }
        }
        Button {
            objectName: "CloseButton"
            text: "Close"
            Layout.minimumWidth: 80
            onClicked: window.close()
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 14
        PlainText {
            objectName: "UpdateText"
            text: window.viewModel ? window.viewModel.text : ""
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
