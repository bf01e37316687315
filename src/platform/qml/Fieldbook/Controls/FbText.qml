import QtQuick

// A label or status line. `tone` colours a text that tells an outcome: "good" or "bad" (set
// from C++ through the text handle), "" for none.
Text {
    property string tone: ""
    color: tone === "good" ? Theme.good : tone === "bad" ? Theme.bad : Theme.text
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSize
    wrapMode: Text.WordWrap
    verticalAlignment: Text.AlignVCenter
}
