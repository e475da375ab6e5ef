// The credential store: secrets kept by the system for the current user
// (the Windows credential manager; the Secret Service on Linux).
//
// CredentialStore is the thin OS part: it reads, writes, removes and tests
// one credential by its target name (UTF-8) and hands secrets over as bytes.
// The rules every caller shares (an empty target, the size limit, the error
// text) are the functions of namespace credentials below, written once for
// both systems. Secret bytes are overwritten with zeros before any buffer
// that held them is released; nothing here logs.
#pragma once

#include "platform/platform.h" // make_credential_store

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korvel::platform {

enum class CredentialResult : std::uint8_t {
    Ok = 0,       // done; for remove also when there was nothing to remove
    NotFound = 1, // read only: no credential under that target
    Failed = 2,   // the store refused (or, in credentials::, the request was bad)
};

// Why the store refused: the system call that failed, its error code and the
// system's text for it (empty when it has none).
struct CredentialFailure {
    std::string call;
    std::uint32_t code = 0;
    std::string message;
};

// Made by make_credential_store().
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The credential of `target` (not empty). Found: Ok, and when `secret` is
    // given it receives the stored bytes (the caller wipes them); the
    // system's copy is wiped and freed either way.
    virtual CredentialResult read(std::string const& target, std::string* secret) = 0;
    // Stores `secret` under `target` for the user "KORVEL", replacing what
    // was there; a failed write leaves the earlier credential as it was.
    virtual CredentialResult write(std::string const& target, std::string_view secret) = 0;
    // Ok also when nothing was stored.
    virtual CredentialResult remove(std::string const& target) = 0;
    // Whether a credential is stored under `target`. Never asks the user
    // anything (a credential the system keeps locked counts); false on any
    // failure.
    virtual bool exists(std::string const& target) = 0;
    // Whether the store can be used at all on this system now.
    virtual bool available() = 0;
    // The failure behind the last Failed result.
    virtual CredentialFailure last_failure() const = 0;
    // Longest time one call may wait on the store (for instance on a locked
    // keyring's unlock prompt) before it is cancelled and fails.
    virtual void set_call_limit_ms(int ms) { (void)ms; }
};

// The store as messages to the user name it, in English, fitting after "to"
// or "in": "Windows Credential Manager", "the keyring".
char const* credential_store_name();

// The user name of every credential the program stores.
inline constexpr char kCredentialUser[] = "KORVEL";
// Largest secret in bytes (the Windows limit of a generic credential).
inline constexpr std::size_t kCredentialSecretMax = 2560;
// Default of CredentialStore::set_call_limit_ms.
inline constexpr int kCredentialCallLimitMs = 30000;

// "<call> failed (0x<code>)" with the code as eight lower-case hexadecimal
// digits, followed by ": <message>" when the message is not empty.
std::string credential_failure_text(CredentialFailure const& failure);

// Overwrites the bytes with zeros in a way the compiler keeps.
void wipe_bytes(void* data, std::size_t size);
// Zeros the text's bytes, then empties it.
void wipe(std::string& text);

namespace credentials {

// Empty target: Failed with "empty target". NotFound leaves `error` as it was.
CredentialResult read(CredentialStore& store, std::string const& target, std::string* secret, std::string* error);
// Empty target: Failed, "empty target"; an empty secret removes; more than
// kCredentialSecretMax bytes: Failed, "secret too long (N bytes, max 2560)".
CredentialResult write(CredentialStore& store, std::string const& target, std::string_view secret,
                       std::string* error);
CredentialResult remove(CredentialStore& store, std::string const& target, std::string* error);
// False for an empty target without asking the store.
bool exists(CredentialStore& store, std::string const& target);

} // namespace credentials
} // namespace korvel::platform
