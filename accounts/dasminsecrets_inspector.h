// A look inside the secrets for tests: the platform store that the
// functions call, and a double of it put in place while the inspector
// exists (for instance a store that refuses writes). The store's call limit
// can be set shorter.
#pragma once

#include "platform/credential_store.h"

#include <memory>

class DasminSecretsInspector {
public:
    // The system's store stays in place.
    DasminSecretsInspector();
    // `standIn` is called instead of the system's store until the inspector
    // goes; then the store that was in place before is back.
    explicit DasminSecretsInspector(std::unique_ptr<korvel::platform::CredentialStore> standIn);
    ~DasminSecretsInspector();
    DasminSecretsInspector(DasminSecretsInspector const&) = delete;
    DasminSecretsInspector& operator=(DasminSecretsInspector const&) = delete;

    // The store in use now.
    korvel::platform::CredentialStore& store() const;
    // The longest a call may wait on the store in use before it fails.
    void setCallLimitMs(int ms);

private:
    std::unique_ptr<korvel::platform::CredentialStore> m_previous;
    bool m_replaced = false;
};
