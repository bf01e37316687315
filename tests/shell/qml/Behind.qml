import QtQuick
import Fieldbook.Controls

// A screen that is one big button, to see whether a tap on the overlay reaches it.
FbCanvas {
    objectName: "Behind"
    width: 540
    height: 960

    FbButton {
        objectName: "Under"
        text: "Under"
        x: 0
        y: 0
        width: 540
        height: 960
    }
}
