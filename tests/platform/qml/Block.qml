import QtQuick

// A tagged block; a type of its own, so that copies are made of the same type with its tag.
Rectangle {
    property string tag: "Block"
    width: 20
    height: 20
    color: "#e8a93a"
}
