import QtQuick

// The track of one ring layer, drawn under its elements.
Rectangle {
    property real ringRadius: 100
    // The track is as wide as the bars and centred on the ring's radius.
    width: 2 * ringRadius + 12
    height: width
    radius: width / 2
    anchors.centerIn: parent
    color: "transparent"
    border.color: "#23413f"
    border.width: 12
    opacity: 0.9
}
