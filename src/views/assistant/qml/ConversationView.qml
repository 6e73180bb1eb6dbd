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
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        // A new card, or a card that grows as its answer streams in, is
        // brought into view.
        function followEnd() {
            if (contentHeight > height)
                positionViewAtEnd();
            else
                positionViewAtBeginning();
        }
        Connections {
            target: root.conversation.messages
            // Qt 6.4's qmllint does not take Qt.callLater for a method.
            function onRowsInserted() { Qt.callLater(cards.followEnd) } // qmllint disable type
        }
        onContentHeightChanged: if (root.conversation.isBusy) Qt.callLater(followEnd) // qmllint disable type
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
