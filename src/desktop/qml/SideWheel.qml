import QtQuick

// Shift with the wheel scrolls a view sideways, as in other programs; the
// plain wheel keeps scrolling it up and down. A sideways wheel or a touchpad's
// sideways swipe reaches the view itself.
WheelHandler {
    id: handler
    required property Flickable view
    acceptedModifiers: Qt.ShiftModifier
    orientation: Qt.Vertical
    target: null
    onWheel: event => {
        const room = handler.view.contentWidth - handler.view.width
        if (room <= 0)
            return
        const delta = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 60
        const start = handler.view.originX
        handler.view.contentX = Math.max(start, Math.min(start + room, handler.view.contentX - delta))
    }
}
