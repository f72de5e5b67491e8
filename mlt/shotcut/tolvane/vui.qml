// The filter's rectangle on Shotcut's video player, dragged and resized there.
import Shotcut.Controls 1.0 as Shotcut

Shotcut.TextFilterVui {
    rectProperty: 'rect'
}
