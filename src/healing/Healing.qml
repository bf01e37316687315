pragma ComponentBehavior: Bound
import QtQuick
import Fieldbook.Controls

// The healing game: the level choice and the start button, the status line, and the board of
// 6 x 10 cards named "Image{column}x{row}" and tagged "MedImages". A card without a picture
// shows its back.
FbCanvas {
    id: canvas
    objectName: "Healing"
    tag: "PosVertical"

    component Card: FbImage {
        id: card
        property var tag: "MedImages"
        signal clicked()
        fillMode: Image.Stretch

        // The back: a dark card with a framed cross, the same on every card.
        Rectangle {
            anchors.fill: parent
            z: -1
            visible: String(card.source) === ""
            radius: Math.max(4, card.width / 10)
            color: "#17424a"
            border.color: "#7fb7b0"
            border.width: Math.max(2, card.width / 30)

            Rectangle {
                anchors.fill: parent
                anchors.margins: parent.width * 0.12
                radius: parent.radius / 2
                color: "transparent"
                border.color: "#2f6b70"
                border.width: Math.max(1, card.width / 40)
            }
            Rectangle {
                anchors.centerIn: parent
                width: parent.width * 0.36
                height: parent.height * 0.12
                color: "#7fb7b0"
            }
            Rectangle {
                anchors.centerIn: parent
                width: parent.width * 0.12
                height: parent.height * 0.36
                color: "#7fb7b0"
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: card.clicked()
        }
    }

    readonly property int rowTop: 108
    // Leaves the bottom free for the way back to the menu, also on small phones.
    readonly property int boardBottom: canvas.height - 140

    FbText {
        objectName: "Title"
        text: qsTr("Лечение")
        font.pixelSize: Theme.fontSizeLarge
        color: Theme.accent
        anchors.horizontalCenter: parent.horizontalCenter
        y: 64
    }

    FbDropdown {
        objectName: "dLevel"
        x: Theme.padding
        y: canvas.rowTop
        width: canvas.width - 2 * Theme.padding - Theme.spacing - 180
        model: [qsTr("Лёгкий, 1 мин"), qsTr("Средний, 3 мин"), qsTr("Тяжёлый, 7 мин")]
    }

    FbButton {
        objectName: "StartHeal"
        text: qsTr("Лечить")
        x: canvas.width - Theme.padding - width
        y: canvas.rowTop
        width: 180
    }

    FontMetrics {
        id: fixedMetrics
        font.family: Theme.fontFamilyFixed
        font.pixelSize: Theme.fontSizeSmall
    }

    // The status line; after a game the restart button stands beside it. Its countdown changes
    // ten times a second, so it is set in letters of one width, 26 to the line: the first line
    // holds "Осталось времени 420.0c." (24) but never the time and the next word (29 with the
    // shortest time), so the words stay on their lines as the numbers shrink.
    FbText {
        objectName: "result"
        x: Theme.padding
        y: canvas.rowTop
        width: Math.ceil(fixedMetrics.advanceWidth("0") * 26)
        height: Theme.touchHeight
        font.family: Theme.fontFamilyFixed
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.accent
    }

    FbButton {
        objectName: "restart"
        text: qsTr("Ещё раз")
        x: canvas.width - Theme.padding - width
        y: canvas.rowTop
        width: 180
    }

    // Cards are placed and sized by the game for the level in play.
    Item {
        id: board
        objectName: "Board"
        x: Theme.padding
        y: canvas.rowTop + Theme.touchHeight + Theme.spacing
        width: canvas.width - 2 * Theme.padding
        height: canvas.boardBottom - y

        Repeater {
            model: 60
            Card {
                required property int index
                objectName: "Image" + (index % 6) + "x" + Math.floor(index / 6)
                width: 72
                height: 72
                x: (index % 6) * 80
                y: Math.floor(index / 6) * 80
            }
        }
    }
}
