#include "platform/credential_store.h"

#include <cstdio>

namespace korvel::platform {

std::string credential_failure_text(CredentialFailure const& failure)
{
    char code[16];
    std::snprintf(code, sizeof code, "%08x", static_cast<unsigned>(failure.code));
    std::string text = failure.call + " failed (0x" + code + ")";
    if (!failure.message.empty())
        text += ": " + failure.message;
    return text;
}

void wipe_bytes(void* data, std::size_t size)
{
    if (!data)
        return;
    // Through a volatile pointer, so the stores are not dropped as dead.
    auto* p = static_cast<unsigned char volatile*>(data);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
}

void wipe(std::string& text)
{
    wipe_bytes(text.data(), text.size());
    text.clear();
}

namespace credentials {
namespace {

CredentialResult fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return CredentialResult::Failed;
}

CredentialResult refused(CredentialStore& store, std::string* error)
{
    return fail(error, credential_failure_text(store.last_failure()));
}

} // namespace

CredentialResult read(CredentialStore& store, std::string const& target, std::string* secret, std::string* error)
{
    if (target.empty())
        return fail(error, "empty target");
    CredentialResult const result = store.read(target, secret);
    return result == CredentialResult::Failed ? refused(store, error) : result;
}

CredentialResult write(CredentialStore& store, std::string const& target, std::string_view secret, std::string* error)
{
    if (target.empty())
        return fail(error, "empty target");
    if (secret.empty())
        return remove(store, target, error);
    if (secret.size() > kCredentialSecretMax) {
        return fail(error, "secret too long (" + std::to_string(secret.size()) + " bytes, max "
                               + std::to_string(kCredentialSecretMax) + ")");
    }
    return store.write(target, secret) == CredentialResult::Ok ? CredentialResult::Ok : refused(store, error);
}

CredentialResult remove(CredentialStore& store, std::string const& target, std::string* error)
{
    if (target.empty())
        return fail(error, "empty target");
    return store.remove(target) == CredentialResult::Failed ? refused(store, error) : CredentialResult::Ok;
}

bool exists(CredentialStore& store, std::string const& target) { return !target.empty() && store.exists(target); }

} // namespace credentials
} // namespace korvel::platform
