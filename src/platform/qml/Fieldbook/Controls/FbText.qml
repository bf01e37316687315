import QtQuick

// A label or status line.
Text {
    color: Theme.text
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSize
    wrapMode: Text.WordWrap
    verticalAlignment: Text.AlignVCenter
}
