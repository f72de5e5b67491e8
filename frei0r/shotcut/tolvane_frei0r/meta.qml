// The frei0r plug-in "frei0r.tolvane" in Shotcut's filter list, for Windows, where there
// is no MLT filter "tolvane": its panel (ui.qml), the rectangle on the video player
// (vui.qml) and the keyframes of the six trackbars, each a parameter from 0 to 1.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    objectName: 'tolvane_frei0r'
    name: 'Tolvane'
    keywords: 'lobes bulge warp rectangle sequence distort tolvane frei0r'
    mlt_service: 'frei0r.tolvane'
    qml: 'ui.qml'
    vui: 'vui.qml'

    keyframes {
        parameters: [
            Parameter {
                name: '始点X'
                property: 'start-x'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: '始点Y'
                property: 'start-y'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: '横幅'
                property: 'width'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: '高さ'
                property: 'height'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: '頂点X(%)'
                property: 'apex-x'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: '頂点Y(%)'
                property: 'apex-y'
                isCurve: true
                minimum: 0
                maximum: 1
            }
        ]
    }
}
