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
        height: 36
        color: Theme.panel
        opacity: 0.92
        FbText {
            objectName: "progText"
            anchors.fill: parent
            anchors.leftMargin: Theme.padding
            anchors.rightMargin: statusText.width + 2 * Theme.padding
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textDim
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }
        // Whether the last request reached the server, and how long ago. It may take most of
        // the line: a failed request's name matters more than the progress beside it.
        FbText {
            id: statusText
            objectName: "tStatus"
            anchors.right: parent.right
            anchors.rightMargin: Theme.padding
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width * 0.72)
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textDim
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            horizontalAlignment: Text.AlignRight
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }
    }

    FbButton {
        objectName: "ToMainMenu"
        text: qsTr("Меню")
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
        Accessible.ignored: true
    }

    // The error strip sits right under the progress line, over the screens' titles and clear
    // of their inputs (they start lower down), and takes every tap inside its frame.
    FbPanel {
        objectName: "Scroll"
        visible: false
        x: Theme.spacing
        y: topBar.height
        width: parent.width - 2 * Theme.spacing
        height: Theme.touchHeight
        border.color: Theme.bad
        Accessible.role: Accessible.AlertMessage
        Accessible.name: errorText.text

        MouseArea {
            objectName: "ScrollBlocker"
            anchors.fill: parent
            preventStealing: true
        }
        Flickable {
            anchors.fill: parent
            anchors.leftMargin: Theme.padding
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            anchors.rightMargin: Theme.touchHeight + 4 + (retry.visible ? retry.width + 4 : 0)
            contentHeight: errorText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            FbText {
                id: errorText
                objectName: "ScrollText"
                width: parent.width
                color: Theme.bad
                font.pixelSize: Theme.fontSizeSmall
            }
        }
        FbButton {
            id: retry
            objectName: "ScrollRetry"
            text: qsTr("Повторить")
            visible: false
            width: 150
            height: parent.height - 8
            fontPixelSize: Theme.fontSizeSmall
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: Theme.touchHeight + 4
        }
        FbButton {
            objectName: "ScrollClose"
            text: "×"
            Accessible.name: qsTr("Закрыть ошибку")
            width: Theme.touchHeight
            height: parent.height
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
        }
    }

    // The message box is modal within its frame: a tap on its empty area reaches nothing below.
    FbPanel {
        objectName: "message"
        visible: false
        width: parent.width - 2 * Theme.spacing
        height: 320
        anchors.centerIn: parent
        border.color: Theme.accent
        Accessible.role: Accessible.Dialog
        Accessible.name: messageTextItem.text

        MouseArea {
            objectName: "messageBlocker"
            anchors.fill: parent
            preventStealing: true
        }
        FbText {
            id: messageTextItem
            objectName: "messageText"
            x: Theme.padding
            y: Theme.padding
            width: parent.width - 2 * Theme.padding
            height: parent.height - Theme.touchHeight - 3 * Theme.padding
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        // The widest a message button gets; with more buttons each is narrowed to fit its share
        // of the row.
        FbButton {
            objectName: "messageButtonTemplate"
            width: 200
            height: Theme.touchHeight
            x: (parent.width - width) / 2
            y: parent.height - height - Theme.padding
            text: "OK"
        }
    }
}
