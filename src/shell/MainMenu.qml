import QtQuick
import Fieldbook.Controls

// The main menu: a ring of round buttons cloned from Template. The ring's radius is the
// template's distance from the canvas centre; a ring of many entries is made wider and its
// buttons smaller so that neighbours never touch.
FbCanvas {
    id: canvas
    objectName: "MainMenu"
    tag: "PosVertical"

    FbText {
        objectName: "Title"
        text: "Главное меню"
        font.pixelSize: Theme.fontSizeLarge
        color: Theme.accent
        anchors.horizontalCenter: parent.horizontalCenter
        y: Theme.padding * 4
    }

    FbButton {
        objectName: "Template"
        width: 136
        height: 136
        cornerRadius: 68
        fontPixelSize: Theme.fontSizeSmall
        x: (canvas.width - width) / 2
        y: canvas.height / 2 - 190 - height / 2
        text: "Template"
    }
}
