// The MLT filter "tolvane" in Shotcut's filter list: its panel (ui.qml), the rectangle
// on the video player (vui.qml) and the keyframes of the rectangle and the apex values.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    objectName: 'tolvane'
    name: 'Tolvane'
    keywords: 'lobes bulge warp rectangle sequence distort tolvane'
    mlt_service: 'tolvane'
    qml: 'ui.qml'
    vui: 'vui.qml'

    keyframes {
        parameters: [
            Parameter {
                name: '始点X, 始点Y, 横幅, 高さ'
                property: 'rect'
                isRectangle: true
            },
            Parameter {
                name: '頂点X(%)'
                property: 'apex-x'
                isCurve: true
                minimum: -90
                maximum: 90
            },
            Parameter {
                name: '頂点Y(%)'
                property: 'apex-y'
                isCurve: true
                minimum: -90
                maximum: 90
            }
        ]
    }
}
