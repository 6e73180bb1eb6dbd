import QtQuick
import QtQuick.Controls

// A scroll bar that stays in sight while the view holds more than it shows:
// the style's own bar shows only while it is used, which leaves no sign that
// more lies below or to the side.
ScrollBar {
    // The room it takes at the view's edge while it shows.
    readonly property real room: policy === ScrollBar.AlwaysOn ? width : 0
    policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
}
