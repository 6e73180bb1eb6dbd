import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar.Desktop
import Quillmar.Views.Assistant

// The cards of a conversation, oldest first, scrolling; the conversation's
// error below them.
ColumnLayout {
    id: root
    required property AssistantViewModel conversation
    // Shown above the cards, scrolling with them.
    property Component intro: null
    spacing: 8

    ListView {
        id: cards
        objectName: "Conversation"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 0
        model: root.conversation.messages
        header: root.intro
        ScrollBar.vertical: ScrollBar {
            id: bar
            policy: ScrollBar.AsNeeded
            onPressedChanged: cards.followsEnd = !pressed && cards.atEnd()
        }
        // A new card, or a card that grows as its answer streams in, is
        // brought into view while the user is at the end. Where the user's
        // own move (a drag, a flick, the wheel, the scroll bar) leaves the
        // view says whether to follow: back from the end to read, no; at the
        // end again, yes. Asking follows again too.
        property bool followsEnd: true
        // At the end when the last card's end is in view (or past it, as a
        // flick overshoots). The list's own extent is no guide here: it is an
        // estimate from the cards made so far, and it is corrected just as a
        // move ends, so a view at the end could be taken for one short of it
        // and stop following.
        function atEnd() {
            if (count === 0)
                return true;
            const last = itemAtIndex(count - 1);
            return last !== null && last.y + last.height <= contentY + height + 2;
        }
        function followEnd() {
            // Not while the user moves it, nor before the list has its size
            // (positioning a list with no height never returns in Qt 6.4).
            if (!followsEnd || moving || bar.pressed || height <= 0) return;
            if (contentHeight > height)
                positionViewAtEnd();
            else
                positionViewAtBeginning();
        }
        onMovementStarted: followsEnd = false
        // What streamed in while the user brought the view back to the end
        // is followed at once, not only when the next piece comes.
        onMovementEnded: {
            followsEnd = atEnd();
            if (followsEnd)
                Qt.callLater(followEnd); // qmllint disable type
        }
        Connections {
            target: root.conversation
            function onIsBusyChanged() {
                if (!root.conversation.isBusy) return;
                cards.followsEnd = true;
                Qt.callLater(cards.followEnd); // qmllint disable type
            }
        }
        Connections {
            target: root.conversation.messages
            // Qt 6.4's qmllint does not take Qt.callLater for a method.
            function onRowsInserted() { Qt.callLater(cards.followEnd) } // qmllint disable type
        }
        onContentHeightChanged: Qt.callLater(followEnd) // qmllint disable type
        delegate: MessageCard {
            // Here and below: Qt 6.4's qmllint cannot follow an id into a delegate or a loaded component.
            conversation: root.conversation // qmllint disable unqualified
        }
    }

    PlainText {
        objectName: "ConversationError"
        Layout.fillWidth: true
        visible: root.conversation.hasError
        color: Theme.errorText
        wrapMode: Text.Wrap
        text: root.conversation.error
    }
}
