import QtQuick
import Fieldbook.Controls

// A screen of any size and tags for the switcher's tests.
FbCanvas {
    objectName: "Screen"
    width: 540
    height: 960
}
