import QtQuick
import Fieldbook.Controls

// The skills screen: the header line each mode writes ("message"), the list made from the
// hidden button "MenuTempl", and the way back from a skill's levels or the cross-class choice.
FbCanvas {
    id: canvas
    objectName: "Skills"
    tag: "PosVertical"

    readonly property int side: Theme.padding
    readonly property int headerTop: 110
    readonly property int headerHeight: 96
    // Leaves the bottom free for the way back to the menu.
    readonly property int bottomFree: 110

    FbText {
        objectName: "Title"
        text: qsTr("Навыки")
        font.pixelSize: Theme.fontSizeLarge
        color: Theme.accent
        anchors.horizontalCenter: parent.horizontalCenter
        y: 56
    }

    FbText {
        objectName: "message"
        x: canvas.side
        y: canvas.headerTop
        width: canvas.width - 2 * canvas.side
        height: canvas.headerHeight
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textDim
        elide: Text.ElideRight
        text: ""
    }

    FbScrollView {
        id: list
        objectName: "List"
        x: canvas.side
        y: canvas.headerTop + canvas.headerHeight + Theme.spacing
        width: canvas.width - 2 * canvas.side
        height: back.y - Theme.spacing - y

        FbButton {
            objectName: "MenuTempl"
            text: "MenuTempl"
            width: list.width - 2 * Theme.spacing
            height: 88
            x: Theme.spacing
            fontPixelSize: Theme.fontSizeSmall
        }
    }

    FbButton {
        id: back
        objectName: "BackButton"
        text: qsTr("Назад")
        x: canvas.side
        y: canvas.height - canvas.bottomFree - height
        width: canvas.width - 2 * canvas.side
        height: Theme.touchHeight
    }
}
