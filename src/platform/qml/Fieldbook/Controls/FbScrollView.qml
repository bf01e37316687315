import QtQuick
import QtQuick.Templates as T

// A vertically scrolling list. Items declared inside go into the content (child "Content" of
// the child "Viewport"), which grows downwards from the viewport's top; the scroll bars are the
// children "Scrollbar Vertical" and "Scrollbar Horizontal".
Item {
    id: root

    default property alias contentData: viewport.flickableData
    property alias contentHeight: viewport.contentHeight

    implicitWidth: Theme.buttonWidth
    implicitHeight: 480

    Flickable {
        id: viewport
        objectName: "Viewport"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: height
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: verticalBar
        T.ScrollBar.horizontal: horizontalBar
        Component.onCompleted: contentItem.objectName = "Content"
    }

    FbScrollBar {
        id: verticalBar
        objectName: "Scrollbar Vertical"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    FbScrollBar {
        id: horizontalBar
        objectName: "Scrollbar Horizontal"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
