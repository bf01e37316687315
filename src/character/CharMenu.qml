import QtQuick
import Fieldbook.Controls

// The character screen: the login (number, QR scan, PIN) on top, then the civil name, the sheet
// rows (copies of tCharPropTemplate stacked downwards from it), the race choice and the reset.
FbCanvas {
    id: canvas
    objectName: "CharMenu"
    tag: "PosVertical"

    readonly property int side: 24
    readonly property int rowWidth: width - 2 * side
    readonly property int captionWidth: 240

    FbText {
        objectName: "Title"
        text: qsTr("Личная карточка")
        font.pixelSize: Theme.fontSizeLarge
        color: Theme.accent
        anchors.horizontalCenter: parent.horizontalCenter
        y: 56
    }

    FbInputField {
        objectName: "tIDText"
        x: canvas.side
        y: 116
        width: canvas.rowWidth - 132
        placeholderText: qsTr("Номер игрока")
    }

    FbButton {
        objectName: "bIDScan"
        text: "QR"
        x: canvas.side + canvas.rowWidth - width
        y: 116
        width: 120
        height: Theme.touchHeight
    }

    FbInputField {
        objectName: "tPinInput"
        x: canvas.side
        y: 200
        width: canvas.rowWidth
        placeholderText: "PIN"
        echoMode: TextInput.Password
    }

    FbButton {
        objectName: "bLoadCert"
        text: qsTr("Войти")
        x: canvas.side
        y: 284
        width: canvas.rowWidth
        height: Theme.touchHeight
        fillColor: Theme.accentPressed
    }

    FbInputField {
        objectName: "tPlayerName"
        caption: qsTr("Игрок")
        x: canvas.side
        y: 384
        width: canvas.rowWidth
        readOnly: true
        leftPadding: canvas.captionWidth
        FbText {
            objectName: "Caption"
            text: qsTr("Игрок")
            x: Theme.padding
            width: canvas.captionWidth - 2 * Theme.padding
            height: parent.height
            color: Theme.textDim
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
        }
    }

    // One sheet row: caption on the left, value on the right. Rows go below it, 10 apart.
    FbInputField {
        objectName: "tCharPropTemplate"
        x: canvas.side
        y: 466
        width: canvas.rowWidth
        readOnly: true
        leftPadding: canvas.captionWidth
        FbText {
            objectName: "Label"
            text: "Label"
            x: Theme.padding
            width: canvas.captionWidth - 2 * Theme.padding
            height: parent.height
            color: Theme.textDim
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
        }
    }

    FbText {
        objectName: "RaceCaption"
        text: qsTr("Раса")
        x: canvas.side + Theme.padding
        y: canvas.height - 240
        width: canvas.captionWidth - 2 * Theme.padding
        height: Theme.touchHeight
        color: Theme.textDim
    }

    FbDropdown {
        objectName: "dRace"
        x: canvas.side + canvas.captionWidth
        y: canvas.height - 240
        width: canvas.rowWidth - canvas.captionWidth
        model: [qsTr("Не выбран")]
        Accessible.name: qsTr("Раса")
    }

    FbButton {
        objectName: "bReset"
        text: qsTr("Сброс")
        x: canvas.side
        y: canvas.height - 156
        width: 150
        height: Theme.touchHeight
        fontPixelSize: Theme.fontSizeSmall
        borderColor: Theme.bad
    }
}
