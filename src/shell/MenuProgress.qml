import QtQuick
import Fieldbook.Controls

// The overlay above every screen: progress line on top, the error panel, the message box and
// the way back to the main menu. Empty areas let input through to the screens below.
Item {
    id: overlay
    objectName: "MenuProgress"
    width: Theme.canvasWidth
    height: Theme.canvasHeight

    Rectangle {
        id: topBar
        width: parent.width
        height: 44
        color: Theme.panel
        opacity: 0.92
        FbText {
            objectName: "progText"
            anchors.fill: parent
            anchors.leftMargin: Theme.padding
            anchors.rightMargin: Theme.padding
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textDim
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
        }
    }

    FbButton {
        objectName: "ToMainMenu"
        text: "Меню"
        width: 160
        height: Theme.touchHeight
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacing
    }

    FbText {
        objectName: "tFps"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 4
        font.pixelSize: 12
        color: Theme.textDisabled
        wrapMode: Text.NoWrap
    }

    FbPanel {
        objectName: "Scroll"
        visible: false
        x: Theme.spacing
        y: topBar.height + Theme.spacing
        width: parent.width - 2 * Theme.spacing
        height: 220
        border.color: Theme.bad

        Flickable {
            anchors.fill: parent
            anchors.margins: Theme.padding
            anchors.rightMargin: 64
            contentHeight: errorText.implicitHeight
            clip: true
            FbText {
                id: errorText
                objectName: "ScrollText"
                width: parent.width
                color: Theme.bad
                font.pixelSize: Theme.fontSizeSmall
            }
        }
        FbButton {
            objectName: "ScrollClose"
            text: "×"
            width: Theme.touchHeight * 0.75
            height: Theme.touchHeight * 0.75
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 4
        }
    }

    FbPanel {
        objectName: "message"
        visible: false
        width: parent.width - 2 * Theme.spacing
        height: 320
        anchors.centerIn: parent
        border.color: Theme.accent

        FbText {
            objectName: "messageText"
            x: Theme.padding
            y: Theme.padding
            width: parent.width - 2 * Theme.padding
            height: parent.height - Theme.touchHeight - 3 * Theme.padding
            horizontalAlignment: Text.AlignHCenter
        }
        FbButton {
            objectName: "messageButtonTemplate"
            width: 150
            height: Theme.touchHeight
            x: (parent.width - width) / 2
            y: parent.height - height - Theme.padding
            text: "OK"
        }
    }
}
