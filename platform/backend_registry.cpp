#include "backend_registry.h"

namespace korvel {

void BackendRegistry::add_capture(std::string name, CaptureFactory factory)
{
    put(capture_, std::move(name), std::move(factory));
}

void BackendRegistry::add_encoder(std::string name, EncoderFactory factory)
{
    put(encoders_, std::move(name), std::move(factory));
}

void BackendRegistry::add_input(std::string name, InputFactory factory)
{
    put(inputs_, std::move(name), std::move(factory));
}

std::unique_ptr<CaptureSource> BackendRegistry::make_capture(std::string const& name) const
{
    return make(capture_, name);
}

std::unique_ptr<Encoder> BackendRegistry::make_encoder(std::string const& name) const
{
    return make(encoders_, name);
}

std::unique_ptr<VirtualInput> BackendRegistry::make_input(std::string const& name) const
{
    return make(inputs_, name);
}

std::vector<std::string> BackendRegistry::capture_names() const { return names(capture_); }
std::vector<std::string> BackendRegistry::encoder_names() const { return names(encoders_); }
std::vector<std::string> BackendRegistry::input_names() const { return names(inputs_); }

} // namespace korvel
