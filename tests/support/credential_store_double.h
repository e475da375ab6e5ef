// A credential store of the test's own, kept in memory, that tests put in
// place of the system's through DasminSecretsInspector. Each operation can be
// told to refuse with a failure of the test's choosing; every call is
// counted, so a test can tell that the store was not asked at all.
#pragma once

#include "platform/credential_store.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace korvel::test {

class CredentialStoreDouble final : public korvel::platform::CredentialStore {
public:
    using Result = korvel::platform::CredentialResult;
    using Failure = korvel::platform::CredentialFailure;

    // What the double holds and how it answers; shared with the test, which
    // keeps a pointer after handing the double over.
    struct State {
        std::map<std::string, std::string> secrets;
        std::optional<Failure> refuseRead;
        std::optional<Failure> refuseWrite;
        std::optional<Failure> refuseRemove;
        bool available = true;
        int calls = 0;
    };

    explicit CredentialStoreDouble(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    Result read(std::string const& target, std::string* secret) override
    {
        ++m_state->calls;
        if (m_state->refuseRead)
            return refuse(*m_state->refuseRead);
        auto const it = m_state->secrets.find(target);
        if (it == m_state->secrets.end())
            return Result::NotFound;
        if (secret)
            *secret = it->second;
        return Result::Ok;
    }
    Result write(std::string const& target, std::string_view secret) override
    {
        ++m_state->calls;
        if (m_state->refuseWrite)
            return refuse(*m_state->refuseWrite);
        m_state->secrets[target] = std::string(secret);
        return Result::Ok;
    }
    Result remove(std::string const& target) override
    {
        ++m_state->calls;
        if (m_state->refuseRemove)
            return refuse(*m_state->refuseRemove);
        m_state->secrets.erase(target);
        return Result::Ok;
    }
    bool exists(std::string const& target) override
    {
        ++m_state->calls;
        return m_state->secrets.count(target) > 0;
    }
    bool available() override
    {
        ++m_state->calls;
        return m_state->available;
    }
    Failure last_failure() const override { return m_failure; }

private:
    Result refuse(Failure const& failure)
    {
        m_failure = failure;
        return Result::Failed;
    }

    std::shared_ptr<State> m_state;
    Failure m_failure;
};

} // namespace korvel::test
