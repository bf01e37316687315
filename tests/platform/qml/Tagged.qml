import QtQuick
import Fieldbook.Controls

FbCanvas {
    objectName: "Tagged"
    tag: ["PosHorizontal", "Extra More"]
    width: 800
    height: 400

    Rectangle {
        objectName: "Marker"
        anchors.centerIn: parent
        width: 100
        height: 100
        color: "#ff0000"
    }
}
