#include "platform/windows/credential_store_windows.h"

#include "platform/windows/platform_windows.h"

#include <wincred.h>

namespace korvel::platform::windows {

CredentialFailure last_error_failure(char const* call)
{
    DWORD const code = GetLastError();
    CredentialFailure failure {call, std::uint32_t(code), {}};
    wchar_t* text = nullptr;
    DWORD const length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length > 0 && text) {
        std::string message = narrow(text, int(length));
        std::size_t const first = message.find_first_not_of(" \t\r\n");
        std::size_t const last = message.find_last_not_of(" \t\r\n");
        failure.message = first == std::string::npos ? std::string() : message.substr(first, last - first + 1);
    }
    if (text)
        LocalFree(text);
    return failure;
}

namespace {

class WindowsCredentialStore final : public CredentialStore {
public:
    CredentialResult read(std::string const& target, std::string* secret) override
    {
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(widen(target).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
            if (GetLastError() == ERROR_NOT_FOUND)
                return CredentialResult::NotFound;
            m_failure = last_error_failure("CredReadW");
            return CredentialResult::Failed;
        }
        if (secret) {
            wipe(*secret);
            if (credential->CredentialBlob && credential->CredentialBlobSize > 0) {
                secret->reserve(credential->CredentialBlobSize);
                secret->assign(reinterpret_cast<char const*>(credential->CredentialBlob),
                               credential->CredentialBlobSize);
            }
        }
        release(credential);
        return CredentialResult::Ok;
    }

    CredentialResult write(std::string const& target, std::string_view secret) override
    {
        std::wstring targetName = widen(target);
        wchar_t user[] = L"KORVEL";
        CREDENTIALW credential {};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = targetName.data();
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        credential.UserName = user;
        credential.CredentialBlobSize = DWORD(secret.size());
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
        if (!CredWriteW(&credential, 0)) {
            m_failure = last_error_failure("CredWriteW");
            return CredentialResult::Failed;
        }
        return CredentialResult::Ok;
    }

    CredentialResult remove(std::string const& target) override
    {
        if (CredDeleteW(widen(target).c_str(), CRED_TYPE_GENERIC, 0) || GetLastError() == ERROR_NOT_FOUND)
            return CredentialResult::Ok;
        m_failure = last_error_failure("CredDeleteW");
        return CredentialResult::Failed;
    }

    bool exists(std::string const& target) override
    {
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(widen(target).c_str(), CRED_TYPE_GENERIC, 0, &credential))
            return false;
        release(credential);
        return true;
    }

    // The credential manager is part of every Windows.
    bool available() override { return true; }

    CredentialFailure last_failure() const override { return m_failure; }

private:
    // Zeros the blob the system handed out, then frees the record.
    static void release(PCREDENTIALW credential)
    {
        if (credential->CredentialBlob)
            SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
        CredFree(credential);
    }

    CredentialFailure m_failure;
};

} // namespace
} // namespace korvel::platform::windows

namespace korvel::platform {

std::unique_ptr<CredentialStore> make_credential_store()
{
    return std::make_unique<windows::WindowsCredentialStore>();
}

char const* credential_store_name() { return "Windows Credential Manager"; }

} // namespace korvel::platform
