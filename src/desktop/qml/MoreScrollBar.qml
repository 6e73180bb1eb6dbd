import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal

// A scroll bar that stays in sight while the view holds more than it shows,
// and only then: the style's own bar shows only while it is used, which
// leaves no sign that more lies below or to the side, and it fades in and
// out, lingering for seconds over rows that fit once a list had filled (a
// list that fills shows nothing at first, which read as holding more). This
// one is drawn whole or not at all, in the style's colours.
ScrollBar {
    id: bar
    // The length of the view along the bar.
    readonly property real extent: orientation === Qt.Vertical ? height : width
    // More than a pixel lies beyond the view's edge. An empty view, or one
    // of no size yet, has none.
    readonly property bool more: size > 0 && size * (extent + 1) < extent
    // The room it takes at the view's edge while it shows.
    readonly property real room: more ? (orientation === Qt.Vertical ? width : height) : 0
    policy: more ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    visible: more
    states: []
    transitions: []
    contentItem: Rectangle {
        implicitWidth: bar.interactive ? 12 : 6
        implicitHeight: bar.interactive ? 12 : 6
        color: bar.pressed ? bar.Universal.baseMediumColor
               : bar.enabled && bar.interactive && bar.hovered ? bar.Universal.baseMediumLowColor
               : bar.Universal.chromeHighColor
    }
    background: Rectangle {
        implicitWidth: bar.interactive ? 12 : 6
        implicitHeight: bar.interactive ? 12 : 6
        color: bar.Universal.chromeLowColor
    }
}
