import QtQuick

// One barrier element of a ring: a glowing red bar. A type of its own, so that the copies a
// layer scatters are of the same type and keep the tag the game reads.
Rectangle {
    property string tag: "HackBarriers"
    width: 60
    height: 12
    radius: height / 2
    color: "#d0503f"
    border.color: "#ff9a7a"
    border.width: 2

    Rectangle {
        anchors.centerIn: parent
        width: parent.width - 10
        height: 2
        radius: 1
        color: "#ffd2c2"
        opacity: 0.8
    }
}
