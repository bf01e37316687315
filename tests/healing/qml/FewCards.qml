import QtQuick
import Fieldbook.Controls

// A healing screen with only a few cards, some of them misnamed.
FbCanvas {
    objectName: "Healing"

    component Card: FbImage {
        id: card
        property var tag: "MedImages"
        signal clicked()
        width: 60
        height: 60
        MouseArea {
            anchors.fill: parent
            onClicked: card.clicked()
        }
    }

    FbDropdown {
        objectName: "dLevel"
        y: 10
        model: ["1", "2", "3"]
    }
    FbButton {
        objectName: "StartHeal"
        x: 320
        y: 10
        width: 200
    }
    FbText {
        objectName: "result"
        y: 100
    }
    FbButton {
        objectName: "restart"
        y: 800
    }

    Item {
        objectName: "Board"
        y: 200
        width: 540
        height: 540
        Card { objectName: "Image0x0"; x: 0 }
        Card { objectName: "Image3x3"; x: 70 }
        Card { objectName: "Image6x1"; x: 140 }
        Card { objectName: "Image12x3"; x: 210 }
        Card { objectName: "Image1y2"; x: 280 }
        Card { objectName: "Imagex"; x: 350 }
        Card { objectName: "NotACard"; x: 420 }
        FbImage { objectName: "Image2x2"; y: 100 }
    }
}
