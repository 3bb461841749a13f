import QtQuick

// Nothing over the background: the bg colour and the wood grain alone.
Item {}
