import QtQuick
import Fieldbook.Controls

// The QR scanner: the camera picture in a framed square, the status line above it, the
// controls below. Action buttons are copies of Template laid out in a ring around the centre;
// the ring's radius is the template's distance from the canvas centre.
FbCanvas {
    id: canvas
    objectName: "Scanner"
    tag: "PosVertical"

    FbText {
        objectName: "Title"
        text: "Сканер QR"
        font.pixelSize: Theme.fontSizeLarge
        color: Theme.accent
        anchors.horizontalCenter: parent.horizontalCenter
        y: 56
    }

    FbPanel {
        objectName: "tScanned"
        x: Theme.padding * 2
        y: 108
        width: canvas.width - 4 * Theme.padding
        height: 60
        FbText {
            objectName: "Text"
            anchors.fill: parent
            anchors.leftMargin: Theme.padding
            anchors.rightMargin: Theme.padding
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Theme.fontSizeSmall
            // A code and what it offers may take two lines.
            elide: Text.ElideRight
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            lineHeight: 0.9
        }
    }

    FbText {
        objectName: "tSource"
        x: Theme.padding * 2
        y: 176
        width: canvas.width - 4 * Theme.padding
        height: 32
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textDim
        elide: Text.ElideMiddle
        wrapMode: Text.NoWrap
    }

    // Frame of the picture; the picture itself turns and mirrors inside it.
    Rectangle {
        objectName: "previewFrame"
        width: 412
        height: 412
        anchors.centerIn: parent
        color: Theme.panel
        border.color: Theme.border
        border.width: Theme.borderWidth
        radius: Theme.radius
    }

    FbImage {
        id: preview
        objectName: "camPreview"
        width: 400
        height: 400
        anchors.centerIn: parent
    }

    // Taps on the picture, for focusing there. Declared before the buttons, so a button over
    // the picture takes its own taps.
    Item {
        id: previewTap
        objectName: "previewTap"
        anchors.fill: preview
        property real tapX
        property real tapY
        signal clicked()

        MouseArea {
            anchors.fill: parent
            onClicked: (mouse) => {
                previewTap.tapX = mouse.x
                previewTap.tapY = mouse.y
                previewTap.clicked()
            }
        }

        // Where the camera was asked to focus.
        Rectangle {
            objectName: "focusMark"
            width: 64
            height: 64
            radius: 32
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2
            color: "transparent"
            border.color: Theme.accent
            border.width: 3
            // A dark inner ring keeps the mark visible on a white page.
            Rectangle {
                anchors.fill: parent
                anchors.margins: 3
                radius: width / 2
                color: "transparent"
                border.color: Theme.panel
                border.width: 2
            }
        }
    }

    // Corner marks of the area that is decoded: the centre two thirds of the picture. Above
    // the live picture, so they stay visible while the camera runs.
    Item {
        objectName: "decodeMarks"
        width: 412
        height: 412
        anchors.centerIn: parent
        z: 3
        Repeater {
            model: 4
            Item {
                id: corner
                required property int index
                readonly property real inset: 412 / 6
                width: 36
                height: 36
                x: (index % 2 === 0) ? inset : 412 - inset - width
                y: (index < 2) ? inset : 412 - inset - height
                Rectangle {
                    width: parent.width
                    height: 4
                    color: Theme.accent
                    y: corner.index < 2 ? 0 : parent.height - height
                }
                Rectangle {
                    width: 4
                    height: parent.height
                    color: Theme.accent
                    x: corner.index % 2 === 0 ? 0 : parent.width - width
                }
            }
        }
    }

    // The controls under the picture, side by side: the start, or while scanning the stop,
    // the camera's lamp where it has one and, for a source of pictures, the next picture.
    Row {
        id: controls
        objectName: "controls"
        readonly property int shown: (startButton.visible ? 1 : 0) + (stopButton.visible ? 1 : 0)
                                     + (torchButton.visible ? 1 : 0) + (nextButton.visible ? 1 : 0)
        readonly property real buttonWidth: Math.min(
            320, (canvas.width - 2 * Theme.padding - (shown - 1) * spacing) / Math.max(1, shown))
        // Three side by side on a narrow phone need the smaller letters.
        readonly property int fontPixelSize: shown > 2 ? Theme.fontSizeSmall : Theme.fontSize
        anchors.horizontalCenter: parent.horizontalCenter
        y: canvas.height - 230
        spacing: Theme.spacing

        FbButton {
            id: startButton
            objectName: "bStart"
            text: "Сканировать"
            width: controls.buttonWidth
            height: Theme.touchHeight
        }

        FbButton {
            id: stopButton
            objectName: "bStop"
            text: "Стоп"
            width: controls.buttonWidth
            height: Theme.touchHeight
            fontPixelSize: controls.fontPixelSize
            borderColor: Theme.bad
        }

        FbButton {
            id: torchButton
            objectName: "bTorch"
            text: "Фонарик"
            width: controls.buttonWidth
            height: Theme.touchHeight
            fontPixelSize: controls.fontPixelSize
        }

        FbButton {
            id: nextButton
            objectName: "bNext"
            text: "Дальше"
            width: controls.buttonWidth
            height: Theme.touchHeight
            fontPixelSize: controls.fontPixelSize
        }
    }

    FbButton {
        objectName: "Template"
        width: 136
        height: 136
        cornerRadius: 68
        fontPixelSize: Theme.fontSizeSmall
        fillColor: Theme.panelRaised
        x: (canvas.width - width) / 2
        y: canvas.height / 2 - 172 - height / 2
        text: "Template"
    }
}
