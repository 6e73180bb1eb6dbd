import QtQuick

PlainText {
    font.pixelSize: 20
    font.weight: 600
    wrapMode: Text.Wrap
}
