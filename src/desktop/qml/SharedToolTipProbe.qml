import QtQuick
import QtQuick.Controls

// Reaches the one tool tip an engine shares for every ToolTip.text, so that
// the program can make it show its text as it came.
Item {
    readonly property QtObject tip: ToolTip.toolTip
}
