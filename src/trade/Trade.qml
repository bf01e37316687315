import QtQuick
import Fieldbook.Controls

// The trade screen. Top: the status filter, the deal list with the refresh, the counterparty
// with the way to scan one. Below: the status line, then two columns -- what I give (left) and
// what I get (right) -- each with its credits field, the deal's price when that side pays it,
// and its rows; then adding an item, both acceptances and the creation of a new deal. The
// amount panel opens over the columns when an amount is picked.
FbCanvas {
    id: canvas
    objectName: "Trade"
    tag: "PosVertical"

    readonly property int side: Theme.padding
    readonly property int rowWidth: width - 2 * side
    readonly property int colWidth: (rowWidth - Theme.spacing) / 2
    readonly property int rightX: side + colWidth + Theme.spacing
    readonly property int smallButton: 150

    // The status filter.
    FbButton {
        objectName: "bCreated"
        text: "Открытые"
        x: canvas.side
        y: 46
        width: (canvas.rowWidth - 2 * Theme.spacing) / 3
        height: Theme.touchHeight
        fontPixelSize: Theme.fontSizeSmall
    }
    FbButton {
        objectName: "bDone"
        text: "Совершённые"
        x: canvas.side + width + Theme.spacing
        y: 46
        width: (canvas.rowWidth - 2 * Theme.spacing) / 3
        height: Theme.touchHeight
        fontPixelSize: Theme.fontSizeSmall
    }
    FbButton {
        objectName: "bFailed"
        text: "Сорванные"
        x: canvas.side + 2 * (width + Theme.spacing)
        y: 46
        width: (canvas.rowWidth - 2 * Theme.spacing) / 3
        height: Theme.touchHeight
        fontPixelSize: Theme.fontSizeSmall
    }

    FbDropdown {
        objectName: "Deals"
        x: canvas.side
        y: 122
        width: canvas.rowWidth - canvas.smallButton - Theme.spacing
        model: ["Новая сделка"]
    }
    FbButton {
        objectName: "BtnUpdate"
        text: "Обновить"
        x: canvas.side + canvas.rowWidth - width
        y: 122
        width: canvas.smallButton
        fontPixelSize: Theme.fontSizeSmall
    }

    FbDropdown {
        objectName: "rcpt"
        x: canvas.side
        y: 206
        width: canvas.rowWidth - canvas.smallButton - Theme.spacing
        model: ["Выберите контрагента"]
    }
    FbButton {
        objectName: "CreateByQR"
        text: "По QR"
        x: canvas.side + canvas.rowWidth - width
        y: 206
        width: canvas.smallButton
        fontPixelSize: Theme.fontSizeSmall
    }

    FbText {
        objectName: "message"
        text: ""
        x: canvas.side
        y: 286
        width: canvas.rowWidth
        height: 40
        color: Theme.accent
        font.pixelSize: Theme.fontSizeSmall
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
    }
    FbText {
        objectName: "credits"
        text: ""
        x: canvas.side
        y: 326
        width: canvas.rowWidth
        height: 28
        color: Theme.textDim
        font.pixelSize: Theme.fontSizeSmall
    }

    FbText {
        objectName: "MyCaption"
        text: "Я отдаю"
        x: canvas.side
        y: 356
        width: canvas.colWidth
        height: 30
        color: Theme.textDim
        font.pixelSize: Theme.fontSizeSmall
    }
    FbText {
        objectName: "TheirCaption"
        text: "Я получаю"
        x: canvas.rightX
        y: 356
        width: canvas.colWidth
        height: 30
        color: Theme.textDim
        font.pixelSize: Theme.fontSizeSmall
    }

    FbInputField {
        objectName: "Price"
        x: canvas.side
        y: 388
        width: canvas.colWidth
        height: Theme.touchHeight
        text: "0"
        FbText {
            text: "c"
            anchors.right: parent.right
            anchors.rightMargin: Theme.padding
            height: parent.height
            color: Theme.textDim
        }
    }
    FbInputField {
        objectName: "TheirPrice"
        x: canvas.rightX
        y: 388
        width: canvas.colWidth
        height: Theme.touchHeight
        text: "0"
        FbText {
            text: "c"
            anchors.right: parent.right
            anchors.rightMargin: Theme.padding
            height: parent.height
            color: Theme.textDim
        }
    }

    FbText {
        objectName: "MyDealPrice"
        text: ""
        x: canvas.side
        y: 462
        width: canvas.colWidth
        height: 30
        color: Theme.accent
        font.pixelSize: Theme.fontSizeSmall
    }

    FbScrollView {
        id: myList
        objectName: "MyItems"
        x: canvas.side
        y: 496
        width: canvas.colWidth
        height: 172

        FbButton {
            objectName: "ScrollMyTempl"
            text: "template"
            width: myList.width - 2 * Theme.spacing
            height: 72
            x: Theme.spacing
            fontPixelSize: Theme.fontSizeSmall
        }
    }
    FbScrollView {
        id: theirList
        objectName: "TheirItems"
        x: canvas.rightX
        y: 496
        width: canvas.colWidth
        height: 172

        FbButton {
            objectName: "ScrollTheirTempl"
            text: "template"
            width: theirList.width - 2 * Theme.spacing
            height: 72
            x: Theme.spacing
            fontPixelSize: Theme.fontSizeSmall
        }
    }

    FbButton {
        objectName: "AddItem"
        text: "Добавить"
        x: canvas.side
        y: 676
        width: canvas.colWidth
        height: Theme.touchHeight
    }
    FbButton {
        objectName: "TheirAccept"
        text: "Не согласен"
        x: canvas.rightX
        y: 676
        width: canvas.colWidth
        height: Theme.touchHeight
        borderColor: Theme.border
    }

    FbButton {
        objectName: "Accept"
        text: "Согласиться"
        x: canvas.side
        y: 756
        width: canvas.colWidth
        fillColor: Theme.accentPressed
    }
    FbButton {
        objectName: "CreateByID"
        text: "Создать"
        x: canvas.rightX
        y: 756
        width: canvas.colWidth
        borderColor: Theme.good
    }

    // How much of an amount to offer; opens over the columns.
    FbPanel {
        objectName: "AmountPanel"
        x: canvas.side + 40
        y: 400
        width: canvas.rowWidth - 80
        height: 230
        border.color: Theme.accent

        FbText {
            objectName: "AmountCaption"
            text: "Сколько отдать"
            x: Theme.padding
            y: Theme.padding
            width: parent.width - 2 * Theme.padding
            height: 36
        }
        FbInputField {
            objectName: "FieldAmount"
            x: Theme.padding
            y: 60
            width: parent.width - 2 * Theme.padding
            text: "0"
        }
        FbButton {
            objectName: "AmountOk"
            text: "OK"
            x: (parent.width - width) / 2
            y: 144
            width: 160
        }
    }
}
