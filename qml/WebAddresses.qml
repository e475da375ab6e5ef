// The addresses the settings pages show and open: the product's web site,
// the host of the Link's rendezvous service and the download page of the
// virtual controller driver. Written once here.
pragma Singleton
import QtQml

QtObject {
    readonly property string webAddress: "korvel.gg"
    readonly property string linkServiceAddress: "link.korvel.gg"
    readonly property string padDriverAddress: "https://github.com/nefarius/ViGEmBus/releases"
}
