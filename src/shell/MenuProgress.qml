import QtQuick
import Fieldbook.Controls

// The overlay above every screen: progress line on top, the error panel, the message box and
// the way back to the main menu. Empty areas let input through to the screens below.
Item {
    id: overlay
    objectName: "MenuProgress"
    width: Theme.canvasWidth
    height: Theme.canvasHeight

    // The top line: what the app did last on the left, where it stands with the server on the
    // right. Screens keep their controls below it; a long text wraps to a second line and
    // shrinks before it is cut.
    Rectangle {
        id: topBar
        objectName: "topBar"
        width: parent.width
        height: 44
        color: Theme.panel
        opacity: 0.92
        FbText {
            objectName: "progText"
            x: Theme.padding
            width: parent.width - statusText.width - 3 * Theme.padding
            height: parent.height
            font.pixelSize: Theme.fontSizeSmall
            fontSizeMode: Text.Fit
            minimumPixelSize: 12
            color: Theme.textDim
            verticalAlignment: Text.AlignVCenter
            // Wraps, then shrinks to fit the line's height; nothing is cut.
            wrapMode: Text.Wrap
            clip: true
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }
        // Whether the last request reached the server, and how long ago.
        FbText {
            id: statusText
            objectName: "tStatus"
            anchors.right: parent.right
            anchors.rightMargin: Theme.padding
            width: Math.min(implicitWidth, parent.width * 0.4)
            height: parent.height
            font.pixelSize: Theme.fontSizeSmall
            fontSizeMode: Text.Fit
            minimumPixelSize: 12
            color: Theme.textDim
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignRight
            // Wraps, then shrinks to fit the line's height; nothing is cut.
            wrapMode: Text.Wrap
            clip: true
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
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
        Accessible.ignored: true
    }

    // The error strip takes the top line's place, so it covers nothing of the screens; it takes
    // every tap inside its frame. A tap on the text shows all of it.
    FbPanel {
        objectName: "Scroll"
        visible: false
        width: parent.width
        height: topBar.height
        border.color: Theme.bad
        Accessible.role: Accessible.AlertMessage
        Accessible.name: errorText.text

        MouseArea {
            objectName: "ScrollBlocker"
            anchors.fill: parent
            preventStealing: true
        }
        FbButton {
            id: more
            objectName: "ScrollMore"
            text: ""
            Accessible.name: "Показать ошибку целиком"
            x: 0
            width: retry.visible ? retry.x - 4 : close.x - 4
            height: parent.height
            fillColor: "transparent"
            borderColor: "transparent"
        }
        FbText {
            id: errorText
            objectName: "ScrollText"
            x: Theme.padding
            width: more.width - Theme.padding
            height: parent.height
            color: Theme.bad
            font.pixelSize: Theme.fontSizeSmall
            fontSizeMode: Text.Fit
            minimumPixelSize: 12
            verticalAlignment: Text.AlignVCenter
            // Two lines, then cut: a tap on it shows the whole text.
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        FbButton {
            id: retry
            objectName: "ScrollRetry"
            text: "Повторить"
            visible: false
            width: 140
            height: parent.height - 6
            padding: 4
            fontPixelSize: Theme.fontSizeSmall
            anchors.verticalCenter: parent.verticalCenter
            x: close.x - width - 4
        }
        FbButton {
            id: close
            objectName: "ScrollClose"
            text: "×"
            Accessible.name: "Закрыть ошибку"
            width: 56
            height: parent.height
            padding: 4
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
            // A long text (a whole error with its address) breaks anywhere and shrinks to fit.
            wrapMode: Text.Wrap
            fontSizeMode: Text.Fit
            minimumPixelSize: 14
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
