import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import Quillmar.Desktop

// A combo box whose entries show their text as it came, never read as
// markup: the style's own entry reads it as markup, pictures from addresses
// and all (a model id holding <img> took the program down when the list
// opened). Every combo box of the program is one of these.
//
// `chosen` is the view model's index. The box shows it, also after its list
// is made anew (the box falls back to its first entry then); a pick reaches
// the view model through `activated`. Left at -1, the box keeps its own
// index (an editable box that follows a text instead).
ComboBox {
    id: box
    property int chosen: -1

    function follow() {
        if (box.chosen >= 0 && box.currentIndex !== box.chosen) box.currentIndex = box.chosen
    }
    onChosenChanged: follow()
    onModelChanged: follow()
    onCountChanged: follow()
    Component.onCompleted: follow()

    // Here and below: Qt 6.4's qmllint cannot follow an id into a delegate.
    delegate: ItemDelegate {
        id: entry
        required property int index
        width: ListView.view.width
        highlighted: box.highlightedIndex === index // qmllint disable unqualified
        hoverEnabled: box.hoverEnabled // qmllint disable unqualified
        contentItem: PlainText {
            objectName: "ComboEntry"
            text: box.textAt(entry.index) // qmllint disable unqualified
            font.weight: box.currentIndex === entry.index ? Font.DemiBold : Font.Normal // qmllint disable unqualified
            color: entry.Universal.foreground
            opacity: entry.enabled ? 1 : 0.2
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }
}
