// The words of Windows' parts in the program's texts.
#include "platform/platform_texts.h"

namespace korvel::platform {

PlatformTexts const& platform_texts()
{
    static PlatformTexts const texts {
        "Windows",
        "Windows",
        "Windows",
        "Windows default",
        "Windows output",
        "Windows",
        "Windows sound settings",
        "Windows 10 version 2004 or later",
        "Windows 10 version 1903 or later",
        "WGC",
        "Windows Raw Input",
        "Windows Credential Manager",
        "If Windows Security \"Controlled folder access\" is on, allow KORVEL.exe there or choose another recording "
        "folder in Settings.",
        "Windows blocked saving to %1, so this replay is saved to %2. To keep using your folder, allow KORVEL in "
        "Windows Security \u2192 Ransomware protection \u2192 Allow an app, or pick another folder in Settings.",
        "Windows (UAC)",
        "UAC",
        "Windows Firewall",
        "Windows Firewall",
        "A Windows Firewall rule blocks KORVEL (often from pressing Cancel when Windows asked). Remove it in Windows "
        "Defender Firewall \u203a Advanced settings \u203a Inbound Rules, then check again.",
        "ViGEmBus",
    };
    return texts;
}

} // namespace korvel::platform
