import QtQuick
import QtQuick.Controls

Button {
    leftPadding: 8
    rightPadding: 8
    topPadding: 3
    bottomPadding: 3
    implicitWidth: 58
}
