// The words of this layer's parts (X11, PulseAudio, the Secret Service) in
// the program's texts.
#include "platform/platform_texts.h"

namespace korvel::platform {

PlatformTexts const& platform_texts()
{
    static PlatformTexts const texts {
        "Linux",
        "the system",
        "the X server",
        "System default",
        "Default output",
        "the sound server",
        "the sound settings",
        "a PulseAudio sound server",
        "an X server with the Composite extension",
        "X Composite",
        "X Input",
        "the keyring",
        "Check that the folder exists and can be written, or choose another recording folder in Settings.",
        "Saving to %1 was refused, so this replay is saved to %2. To keep using your folder, make sure it can be "
        "written, or pick another folder in Settings.",
        "the system",
        "the system",
        "The firewall",
        "the firewall",
        "A firewall rule blocks KORVEL (often from pressing Cancel when the system asked). Remove it in the "
        "firewall's settings, then check again.",
        "uinput",
    };
    return texts;
}

} // namespace korvel::platform
