pragma Singleton
import QtQuick

// The one look of the app: a dark, instrument-like panel with amber highlights. Sizes are
// logical pixels of a 540 x 960 phone canvas (a 1080 x 1920 screen at device pixel ratio 2).
QtObject {
    readonly property int canvasWidth: 540
    readonly property int canvasHeight: 960

    // Every text colour reads at 4.5:1 or more on every surface it is drawn on: the page, the
    // panels, raised controls and, for `text`, the pressed fill.
    readonly property color background: "#0b0f12"
    readonly property color panel: "#141b21"
    readonly property color panelRaised: "#1c252d"
    readonly property color border: "#2c3944"
    readonly property color accent: "#e8a93a"
    readonly property color accentPressed: "#7a5519"
    readonly property color text: "#e3e8eb"
    readonly property color textDim: "#8b99a4"
    readonly property color textDisabled: "#828e98"
    readonly property color good: "#4fb36b"
    readonly property color bad: "#ea6d62"

    readonly property string fontFamily: "DejaVu Sans"
    // For lines whose numbers change while they are read (a countdown): every character is as
    // wide as every other, so the line keeps its length and its breaks.
    readonly property string fontFamilyFixed: "DejaVu Sans Mono"
    readonly property int fontSize: 22
    readonly property int fontSizeSmall: 18
    readonly property int fontSizeLarge: 30

    // Touch targets stay at least this tall (about 9 mm on a phone).
    readonly property int touchHeight: 72
    readonly property int buttonWidth: 300
    readonly property int radius: 6
    readonly property int borderWidth: 2
    readonly property int spacing: 12
    readonly property int padding: 16
}
