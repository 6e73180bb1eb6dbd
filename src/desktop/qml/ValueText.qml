import QtQuick
import Quillmar.Desktop

// A value as it is written (hashes, builds, statements): without the font's
// optional shaping, which may draw an "x" between digits as a
// multiplication sign.
PlainText {
    font.family: QuillmarStyles.monoFamily
    font.preferShaping: false
}
