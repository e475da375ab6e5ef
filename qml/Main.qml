// The root document of the user interface. It owns no visible item yet: the
// windows it creates and the wiring of the controller's requests join here.
import QtQml

QtObject {
    id: root
}
