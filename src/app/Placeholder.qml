import QtQuick
import Fieldbook.Controls

// Stands in the world until the screens arrive.
FbCanvas {
    objectName: "Placeholder"
    tag: "PosVertical"

    FbText {
        objectName: "Title"
        anchors.centerIn: parent
        text: "Fieldbook"
        font.pixelSize: Theme.fontSizeLarge
        color: Theme.accent
    }
}
