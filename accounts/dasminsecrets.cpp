#include "accounts/dasminsecrets.h"

#include "accounts/dasminsecrets_inspector.h"
#include "accounts/targetnames.h"

#include <QByteArray>

#include <string>
#include <utility>


using korvel::platform::CredentialResult;
using korvel::platform::CredentialStore;
namespace credentials = korvel::platform::credentials;

namespace {

// The system's store, made on first use and kept for the process (the
// Secret Service connection lives as long); a test double may stand in.
std::unique_ptr<CredentialStore>& storeSlot()
{
    static std::unique_ptr<CredentialStore> slot;
    return slot;
}

CredentialStore& store()
{
    std::unique_ptr<CredentialStore>& slot = storeSlot();
    if (!slot)
        slot = korvel::platform::make_credential_store();
    return *slot;
}

QString sanitizePart(QString const& text) { return korvel::secrets::safePart(text); }

DasminSecrets::Result result(CredentialResult r) { return DasminSecrets::Result(int(r)); }

// The UTF-8 form of a text, wiped when it goes.
class Utf8 {
public:
    explicit Utf8(QString const& text) : m_bytes(text.toUtf8()) {}
    ~Utf8() { korvel::platform::wipe_bytes(m_bytes.data(), size_t(m_bytes.size())); }
    Utf8(Utf8 const&) = delete;
    Utf8& operator=(Utf8 const&) = delete;
    std::string_view view() const { return {m_bytes.constData(), size_t(m_bytes.size())}; }

private:
    QByteArray m_bytes;
};

void setError(QString* error, std::string const& text)
{
    if (error)
        *error = QString::fromStdString(text);
}

} // namespace

namespace DasminSecrets {

bool isAvailable() { return store().available(); }

QString liveTarget(QString const& id, QString const& profile)
{
    QString target = QStringLiteral("KORVEL/live/");
    if (!profile.isEmpty())
        target += sanitizePart(profile) + QLatin1Char('/');
    return target + sanitizePart(id);
}

Result read(QString const& target, QString* secret, QString* error)
{
    std::string bytes;
    Result const r = readBytes(target, secret ? &bytes : nullptr, error);
    if (r == Ok && secret)
        *secret = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    korvel::platform::wipe(bytes);
    return r;
}

Result readBytes(QString const& target, std::string* secret, QString* error)
{
    std::string text;
    CredentialResult const r = credentials::read(store(), target.toStdString(), secret, error ? &text : nullptr);
    if (r != CredentialResult::Ok && secret)
        korvel::platform::wipe(*secret);
    if (r == CredentialResult::Failed)
        setError(error, text);
    return result(r);
}

Result write(QString const& target, QString const& secret, QString* error)
{
    Utf8 const bytes(secret);
    std::string text;
    CredentialResult const r = credentials::write(store(), target.toStdString(), bytes.view(), error ? &text : nullptr);
    if (r == CredentialResult::Failed)
        setError(error, text);
    return result(r);
}

Result remove(QString const& target, QString* error)
{
    std::string text;
    CredentialResult const r = credentials::remove(store(), target.toStdString(), error ? &text : nullptr);
    if (r == CredentialResult::Failed)
        setError(error, text);
    return result(r);
}

bool exists(QString const& target) { return credentials::exists(store(), target.toStdString()); }

} // namespace DasminSecrets

// ---------------------------------------------------------------------------
// Test seam

DasminSecretsInspector::DasminSecretsInspector(std::unique_ptr<CredentialStore> stand_in)
    : m_previous(std::exchange(storeSlot(), std::move(stand_in)))
    , m_replaced(true)
{
}

DasminSecretsInspector::DasminSecretsInspector() = default;

DasminSecretsInspector::~DasminSecretsInspector()
{
    if (m_replaced)
        storeSlot() = std::move(m_previous);
}

CredentialStore& DasminSecretsInspector::store() const { return ::store(); }

void DasminSecretsInspector::setCallLimitMs(int ms) { ::store().set_call_limit_ms(ms); }
