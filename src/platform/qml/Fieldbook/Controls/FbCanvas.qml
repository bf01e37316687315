import QtQuick

// The root of a screen's canvas. `tag` holds the screen's tags: words separated by spaces, or
// a list of words.
Rectangle {
    property var tag: ""
    width: Theme.canvasWidth
    height: Theme.canvasHeight
    color: Theme.background
}
