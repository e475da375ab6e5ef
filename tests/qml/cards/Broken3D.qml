// A 3D controller view that cannot load, as when its 3D module is missing.
import QtQuick
import Korvel.NoSuch3D

Item {
}
