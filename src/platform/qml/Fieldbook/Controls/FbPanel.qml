import QtQuick

// A framed panel that groups items. Set `childAnchor: "top"` on a panel whose children are
// placed from its top edge downwards.
Rectangle {
    color: Theme.panel
    border.color: Theme.border
    border.width: Theme.borderWidth
    radius: Theme.radius
}
