import QtQuick
import QtQuick.Dialogs

// The platform's file picker; the program sets what it asks for.
FileDialog {
}
