import QtQuick
import QtQuick.Layouts
import Quillmar.Desktop

// A tag coloured by a state's flags.
Tag {
    property bool isOk
    property bool isWarning
    property bool isCritical
    property bool isFailed
    Layout.leftMargin: 0
    classes: [isOk ? "ok" : "", isWarning ? "warning" : "", isCritical ? "critical" : "", isFailed ? "broken" : ""]
}
