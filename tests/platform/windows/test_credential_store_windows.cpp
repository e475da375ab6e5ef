// The credential store on the Windows credential manager (Wine's here):
// the shared rules over the real store, the record that is written, and the
// error text of a system error.
#include "platform/credential_store.h"
#include "platform/windows/credential_store_windows.h"

#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace korvel::platform;

namespace {

class WindowsCredentials : public ::testing::Test {
protected:
    void SetUp() override { store = make_credential_store(); }
    void TearDown() override
    {
        for (char const* t : {"KORVEL/test/limit", "KORVEL/test/text", "KORVEL/test/zero", "KORVEL/test/none",
                              "KORVEL/test/empty"})
            store->remove(t);
    }
    std::unique_ptr<CredentialStore> store;
};

} // namespace

TEST_F(WindowsCredentials, EmptyTarget)
{
    std::string error;
    EXPECT_EQ(credentials::read(*store, "", nullptr, &error), CredentialResult::Failed);
    EXPECT_EQ(error, "empty target");
    error.clear();
    EXPECT_EQ(credentials::write(*store, "", "s", &error), CredentialResult::Failed);
    EXPECT_EQ(error, "empty target");
    error.clear();
    EXPECT_EQ(credentials::remove(*store, "", &error), CredentialResult::Failed);
    EXPECT_EQ(error, "empty target");
    EXPECT_FALSE(credentials::exists(*store, ""));
    EXPECT_TRUE(store->available());
}

TEST_F(WindowsCredentials, EmptySecretToATargetWithoutOne)
{
    std::string error = "before";
    EXPECT_EQ(credentials::write(*store, "KORVEL/test/empty", "", &error), CredentialResult::Ok);
    EXPECT_EQ(error, "before");
    EXPECT_FALSE(credentials::exists(*store, "KORVEL/test/empty"));
}

TEST_F(WindowsCredentials, LimitInBytes)
{
    std::string const most(2560, 'k');
    std::string error;
    ASSERT_EQ(credentials::write(*store, "KORVEL/test/limit", most, &error), CredentialResult::Ok) << error;
    std::string back;
    ASSERT_EQ(credentials::read(*store, "KORVEL/test/limit", &back, &error), CredentialResult::Ok);
    EXPECT_EQ(back, most);
    EXPECT_EQ(credentials::write(*store, "KORVEL/test/limit", most + "k", &error), CredentialResult::Failed);
    EXPECT_EQ(error, "secret too long (2561 bytes, max 2560)");
    std::string euros;
    for (int i = 0; i < 1000; ++i)
        euros += "\xe2\x82\xac";
    EXPECT_EQ(credentials::write(*store, "KORVEL/test/limit", euros, &error), CredentialResult::Failed);
    EXPECT_EQ(error, "secret too long (3000 bytes, max 2560)");
    ASSERT_EQ(credentials::read(*store, "KORVEL/test/limit", &back, &error), CredentialResult::Ok);
    EXPECT_EQ(back, most);
}

TEST_F(WindowsCredentials, BytesComeBackAndTheRecordIsAGenericCredential)
{
    struct Case {
        char const* target;
        std::string secret;
    } const cases[] = {
        {"KORVEL/test/text", "Zo\xc3\xab \xf0\x9f\x8e\xae"},
        {"KORVEL/test/zero", std::string("a\0b", 3)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.target);
        std::string error;
        ASSERT_EQ(credentials::write(*store, c.target, c.secret, &error), CredentialResult::Ok) << error;
        std::string back;
        ASSERT_EQ(credentials::read(*store, c.target, &back, &error), CredentialResult::Ok) << error;
        EXPECT_EQ(back, c.secret);
        EXPECT_TRUE(credentials::exists(*store, c.target));

        // As another program reads it.
        std::wstring const target(c.target, c.target + std::strlen(c.target));
        PCREDENTIALW record = nullptr;
        ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &record));
        EXPECT_EQ(record->Type, DWORD(CRED_TYPE_GENERIC));
        EXPECT_EQ(record->Flags, 0u);
        EXPECT_EQ(record->Persist, DWORD(CRED_PERSIST_LOCAL_MACHINE));
        EXPECT_EQ(std::wstring(record->TargetName), target);
        EXPECT_EQ(std::wstring(record->UserName), L"KORVEL");
        EXPECT_EQ(record->AttributeCount, 0u);
        ASSERT_EQ(record->CredentialBlobSize, DWORD(c.secret.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(record->CredentialBlob), record->CredentialBlobSize),
                  c.secret);
        CredFree(record);
    }
}

TEST_F(WindowsCredentials, NeverWritten)
{
    std::string error = "as it was";
    std::string secret = "untouched";
    EXPECT_EQ(credentials::read(*store, "KORVEL/test/none", &secret, &error), CredentialResult::NotFound);
    EXPECT_EQ(error, "as it was");
    EXPECT_FALSE(credentials::exists(*store, "KORVEL/test/none"));
    EXPECT_EQ(credentials::remove(*store, "KORVEL/test/none", &error), CredentialResult::Ok);
    EXPECT_EQ(error, "as it was");
}

TEST(WindowsCredentialErrors, TextOfTheLastSystemError)
{
    SetLastError(ERROR_CANCELLED);
    CredentialFailure const failure = windows::last_error_failure("CredReadW");
    EXPECT_EQ(failure.call, "CredReadW");
    EXPECT_EQ(failure.code, 1223u);
    std::string const text = credential_failure_text(failure);
    EXPECT_EQ(text.rfind("CredReadW failed (0x000004c7)", 0), 0u) << text;
    // The system's message follows, trimmed.
    ASSERT_FALSE(failure.message.empty());
    EXPECT_EQ(text, "CredReadW failed (0x000004c7): " + failure.message);
    EXPECT_NE(failure.message.back(), '\n');
    EXPECT_NE(failure.message.back(), ' ');
    // A code the system has no text for.
    SetLastError(0x2000beef);
    EXPECT_EQ(credential_failure_text(windows::last_error_failure("CredWriteW")), "CredWriteW failed (0x2000beef)");
}
