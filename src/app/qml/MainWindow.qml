import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import Quillmar.Desktop

ApplicationWindow {
    id: window
    required property string programTitle
    title: programTitle
    width: 1280
    height: 800
    visible: true
    color: Theme.background
    Universal.theme: Theme.dark ? Universal.Dark : Universal.Light
    Universal.accent: Theme.accent
}
