#include "platformtext.h"

#include "platform/platform_texts.h"

namespace {

QString word(char const* korvel::platform::PlatformTexts::*field)
{
    return QString::fromUtf8(korvel::platform::platform_texts().*field);
}

} // namespace

using korvel::platform::PlatformTexts;

PlatformText::PlatformText(QObject* parent) : QObject(parent) {}

QString PlatformText::systemName() const { return word(&PlatformTexts::system_name); }
QString PlatformText::system() const { return word(&PlatformTexts::system); }
QString PlatformText::frameSource() const { return word(&PlatformTexts::frame_source); }
QString PlatformText::defaultMicrophone() const { return word(&PlatformTexts::default_microphone); }
QString PlatformText::outputDevice() const { return word(&PlatformTexts::output_device); }
QString PlatformText::soundMixer() const { return word(&PlatformTexts::sound_mixer); }
QString PlatformText::soundSettings() const { return word(&PlatformTexts::sound_settings); }
QString PlatformText::gameSoundRequirement() const { return word(&PlatformTexts::game_sound_requirement); }
QString PlatformText::rawInput() const { return word(&PlatformTexts::raw_input); }
QString PlatformText::credentialStore() const { return word(&PlatformTexts::credential_store); }
QString PlatformText::firewallNamed() const { return word(&PlatformTexts::firewall_named); }
QString PlatformText::firewallBlockRuleAdvice() const { return word(&PlatformTexts::firewall_block_rule_advice); }
