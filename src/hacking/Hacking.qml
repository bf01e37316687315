import QtQuick
import Fieldbook.Controls

// The hacking screen: the ring field with its turning layers, the data core at the centre and
// the cursor below the rings; the target choice; and, after a won game, the target's data and
// the list of what to copy.
FbCanvas {
    id: canvas
    objectName: "Hacking"
    tag: "PosVertical"

    FbText {
        objectName: "Title"
        text: "Взлом"
        font.pixelSize: Theme.fontSizeLarge
        color: Theme.accent
        anchors.horizontalCenter: parent.horizontalCenter
        y: 52
    }

    FbText {
        objectName: "Results"
        text: ""
        width: canvas.width
        y: 96
        height: 52
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 34
        font.bold: true
        visible: false
    }

    FbButton {
        objectName: "bGiveUp"
        text: "Сдаться"
        width: 170
        height: 52
        // Inside the middle 440 units, which every phone shape shows.
        x: canvas.width / 2 + 220 - width
        y: 96
        fontPixelSize: Theme.fontSizeSmall
        fillColor: Theme.panel
        borderColor: Theme.bad
        visible: false
    }

    // The field: everything in it is placed relative to its centre.
    Item {
        id: field
        objectName: "Field"
        width: 540
        height: 620
        x: 0
        y: 110

        Rectangle {
            anchors.centerIn: parent
            width: 424
            height: 424
            radius: 212
            color: "#0e1a1c"
            border.color: "#1b3033"
            border.width: 2
        }

        HackRing { ringRadius: 72 }
        HackRing { ringRadius: 134 }
        HackRing { ringRadius: 196 }

        // The data core the cursor has to reach.
        Rectangle {
            objectName: "Target"
            property string tag: "HackTarget"
            x: field.width / 2 - width / 2
            y: field.height / 2 - height / 2
            width: 36
            height: 36
            radius: 18
            color: "#1d5a3a"
            border.color: Theme.good
            border.width: 3

            Rectangle {
                anchors.centerIn: parent
                width: 16
                height: 16
                radius: 8
                color: "#9cf0b8"
            }
        }

        Item {
            objectName: "Layer0"
            width: field.width
            height: field.height

            HackBarrier {
                objectName: "Layer0Elem"
                width: 48
                x: field.width / 2 + 72 - width / 2
                y: field.height / 2 - height / 2
                rotation: -90
            }
        }

        Item {
            objectName: "Layer1"
            width: field.width
            height: field.height

            HackBarrier {
                objectName: "Layer1Elem"
                width: 80
                x: field.width / 2 + 134 - width / 2
                y: field.height / 2 - height / 2
                rotation: -90
            }
        }

        Item {
            objectName: "Layer2"
            width: field.width
            height: field.height

            HackBarrier {
                objectName: "Layer2Elem"
                width: 104
                x: field.width / 2 + 196 - width / 2
                y: field.height / 2 - height / 2
                rotation: -90
            }
        }

        Rectangle {
            objectName: "Cursor"
            x: field.width / 2 - width / 2
            y: field.height / 2 + 250 - height / 2
            width: 24
            height: 24
            radius: 12
            color: "#2fb7d8"
            border.color: "#c9f3ff"
            border.width: 3
            visible: false
        }

        // Where the finger steers: a quarter of an inch above it.
        Item {
            objectName: "SteerPoint"
            width: 26
            height: 26
            visible: false

            Rectangle {
                anchors.centerIn: parent
                width: 26
                height: 26
                radius: 13
                color: "transparent"
                border.color: Theme.accent
                border.width: 2
            }
            Rectangle {
                anchors.centerIn: parent
                width: 6
                height: 6
                radius: 3
                color: Theme.accent
            }
        }
    }

    FbPanel {
        objectName: "tgtItems"
        x: Theme.padding
        y: 150
        width: canvas.width - 2 * Theme.padding
        height: 280
        visible: false

        FbText {
            text: "Данные цели"
            color: Theme.accent
            x: Theme.padding
            y: Theme.spacing
            height: 32
        }
        // How many rows lie below the list's view; shown only when some do.
        FbText {
            objectName: "tgtMore"
            text: ""
            visible: false
            color: Theme.textDim
            font.pixelSize: Theme.fontSizeSmall
            anchors.right: parent.right
            anchors.rightMargin: Theme.padding
            y: Theme.spacing
            height: 32
            verticalAlignment: Text.AlignVCenter
        }

        FbScrollView {
            id: tgtList
            objectName: "tgtList"
            x: Theme.spacing
            y: 52
            width: parent.width - 2 * Theme.spacing
            height: parent.height - y - Theme.spacing

            FbButton {
                objectName: "tgtTemplate"
                text: "tgtTemplate"
                width: tgtList.width - 2 * Theme.spacing
                height: 72
                x: Theme.spacing
                fontPixelSize: Theme.fontSizeSmall
            }
        }
    }

    FbPanel {
        objectName: "cpyItems"
        x: Theme.padding
        y: 442
        width: canvas.width - 2 * Theme.padding
        height: 284
        visible: false

        FbText {
            text: "Скопировать себе"
            color: Theme.accent
            x: Theme.padding
            y: Theme.spacing
            height: 32
        }
        FbText {
            objectName: "cpyMore"
            text: ""
            visible: false
            color: Theme.textDim
            font.pixelSize: Theme.fontSizeSmall
            anchors.right: parent.right
            anchors.rightMargin: Theme.padding
            y: Theme.spacing
            height: 32
            verticalAlignment: Text.AlignVCenter
        }

        FbScrollView {
            id: cpyList
            objectName: "cpyList"
            x: Theme.spacing
            y: 52
            width: parent.width - 2 * Theme.spacing
            height: parent.height - y - Theme.spacing

            FbButton {
                objectName: "cpyTemplate"
                text: "cpyTemplate"
                width: cpyList.width - 2 * Theme.spacing
                height: 72
                x: Theme.spacing
                fontPixelSize: Theme.fontSizeSmall
                borderColor: Theme.good
            }
        }
    }

    FbDropdown {
        objectName: "dTarget"
        x: Theme.padding
        y: 652
        width: canvas.width - 2 * Theme.padding
    }

    FbButton {
        objectName: "bStart"
        text: "Взломать"
        x: Theme.padding
        // Clear of the overlay's menu button on small phones too.
        y: 740
        width: canvas.width - 2 * Theme.padding
    }
}
