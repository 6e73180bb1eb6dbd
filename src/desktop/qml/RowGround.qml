import QtQuick
import Quillmar.Desktop

// The ground of a list row that can be chosen: the selection colour while
// chosen, the chrome colour under the pointer. The style's own selection
// (the accent at 40 to 60%) left muted and error texts on the row too faint.
Rectangle {
    property bool selected: false
    property bool hovered: false
    color: selected ? Theme.selection : hovered ? Theme.chromeMediumLow : "#00FFFFFF"
}
