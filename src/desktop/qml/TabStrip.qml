import QtQuick
import QtQuick.Controls

// A row of tabs (TabItem) on the window's own background: the style's tab
// bar paints its own, black in the dark theme.
TabBar {
    background: Item {}
}
