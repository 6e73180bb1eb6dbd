import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    required property string programTitle
    title: programTitle
    width: 1280
    height: 800
    visible: true
}
