import QtQuick
import QtQuick.Controls

// A menu as wide as its widest entry (the style's menu keeps a fixed width,
// so a long entry ran into its own key hint).
Menu {
    id: menu
    width: {
        let widest = 200;
        for (let i = 0; i < menu.contentChildren.length; ++i)
            widest = Math.max(widest, menu.contentChildren[i].implicitWidth);
        return widest + menu.leftPadding + menu.rightPadding;
    }
}
