// The credential store on the Secret Service (libsecret), in the session's
// default collection. Items carry a schema of our own with the attributes
// "target" and "user" and are labelled with the target. Secrets go as bytes
// (the binary calls), so any byte survives, a zero byte included.
//
// Every call runs asynchronously in a private GLib main context that this
// thread iterates until the call ends, with a timer that cancels it when the
// call limit passes: a locked keyring's unlock prompt that nobody answers
// (or a store that hangs) then fails the call instead of blocking the
// program.
#include "platform/credential_store.h"

#include <libsecret/secret.h>

#include <cstring>
#include <mutex>

namespace korvel::platform {
namespace {

SecretSchema const* schema()
{
    static SecretSchema const s = {
        "Dasmin.KORVEL.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// One asynchronous call. Shared by the caller and the completion callback:
// a call that does not end even after its cancellation is abandoned by the
// caller, and the callback frees the record when it finally comes.
struct PendingCall {
    GCancellable* cancellable = g_cancellable_new();
    GAsyncResult* result = nullptr;
    bool done = false;
    int refs = 2;

    void release()
    {
        if (--refs > 0)
            return;
        if (result)
            g_object_unref(result);
        g_object_unref(cancellable);
        delete this;
    }
};

void onCallDone(GObject*, GAsyncResult* result, gpointer data)
{
    auto* call = static_cast<PendingCall*>(data);
    call->result = G_ASYNC_RESULT(g_object_ref(result));
    call->done = true;
    call->release();
}

gboolean onCallLimit(gpointer data)
{
    g_cancellable_cancel(static_cast<GCancellable*>(data));
    return G_SOURCE_REMOVE;
}

// Once cancelled, a call gets this long more to wind down (it dismisses a
// prompt it opened) before it is left behind.
constexpr guint kWindDownMs = 2000;

// The calls' main context, one for the process: libsecret keeps its
// connection to the service for the process, with its signal subscriptions
// in the context of the call that made it, so every call runs in this one.
// One thread at a time iterates it.
GMainContext* callContext()
{
    static GMainContext* const context = g_main_context_new();
    return context;
}
std::mutex& callMutex()
{
    static std::mutex mutex;
    return mutex;
}

class SecretServiceStore final : public CredentialStore {
public:
    CredentialResult read(std::string const& target, std::string* secret) override
    {
        GError* error = nullptr;
        SecretValue* value = nullptr;
        bool const ended = run(
            "secret_password_lookup_binary",
            [&](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
                secret_password_lookup(schema(), c, done, data, "target", target.c_str(), "user", kCredentialUser,
                                       nullptr);
            },
            [&](GAsyncResult* r) { value = secret_password_lookup_binary_finish(r, &error); });
        if (!ended)
            return CredentialResult::Failed;
        if (error)
            return failed("secret_password_lookup_binary", error);
        if (!value)
            return CredentialResult::NotFound;
        gsize length = 0;
        gchar const* bytes = secret_value_get(value, &length);
        if (secret) {
            wipe(*secret);
            secret->reserve(length);
            secret->assign(bytes, length);
        }
        // The value's memory is libsecret's own; it is zeroed here before
        // the last reference goes.
        wipe_bytes(const_cast<gchar*>(bytes), length);
        secret_value_unref(value);
        return CredentialResult::Ok;
    }

    CredentialResult write(std::string const& target, std::string_view secret) override
    {
        GError* error = nullptr;
        gboolean stored = FALSE;
        // secret_value_new copies the bytes into memory it wipes when freed.
        SecretValue* value = secret_value_new(secret.data(), gssize(secret.size()), "text/plain");
        bool const ended = run(
            "secret_password_store_binary",
            [&](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
                secret_password_store_binary(schema(), SECRET_COLLECTION_DEFAULT, target.c_str(), value, c, done,
                                             data, "target", target.c_str(), "user", kCredentialUser, nullptr);
            },
            [&](GAsyncResult* r) { stored = secret_password_store_finish(r, &error); });
        secret_value_unref(value);
        if (!ended)
            return CredentialResult::Failed;
        if (error || !stored)
            return failed("secret_password_store_binary", error);
        return CredentialResult::Ok;
    }

    CredentialResult remove(std::string const& target) override
    {
        GError* error = nullptr;
        bool const ended = run(
            "secret_password_clear",
            [&](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
                secret_password_clear(schema(), c, done, data, "target", target.c_str(), "user", kCredentialUser,
                                      nullptr);
            },
            // FALSE without an error: nothing matched, which counts as removed.
            [&](GAsyncResult* r) { secret_password_clear_finish(r, &error); });
        if (!ended)
            return CredentialResult::Failed;
        return error ? failed("secret_password_clear", error) : CredentialResult::Ok;
    }

    bool exists(std::string const& target) override
    {
        GError* error = nullptr;
        GList* items = nullptr;
        // Without SECRET_SEARCH_UNLOCK nothing is unlocked (no prompt); with
        // SECRET_SEARCH_ALL locked items are listed too. No secret is loaded.
        bool const ended = run(
            "secret_password_search",
            [&](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
                secret_password_search(schema(), SECRET_SEARCH_ALL, c, done, data, "target", target.c_str(), "user",
                                       kCredentialUser, nullptr);
            },
            [&](GAsyncResult* r) { items = secret_password_search_finish(r, &error); });
        if (!ended)
            return false;
        if (error) {
            failed("secret_password_search", error);
            return false;
        }
        bool const found = items != nullptr;
        g_list_free_full(items, g_object_unref);
        return found;
    }

    bool available() override
    {
        GError* error = nullptr;
        GDBusConnection* bus = nullptr;
        if (!run(
                "g_bus_get",
                [&](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
                    g_bus_get(G_BUS_TYPE_SESSION, c, done, data);
                },
                [&](GAsyncResult* r) { bus = g_bus_get_finish(r, &error); }))
            return false;
        if (error) {
            failed("g_bus_get", error);
            return false;
        }
        // The service answers (the bus starts it when it can be started).
        GVariant* reply = nullptr;
        bool const ended = run(
            "g_dbus_connection_call",
            [&](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
                g_dbus_connection_call(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                       "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       -1, c, done, data);
            },
            [&](GAsyncResult* r) { reply = g_dbus_connection_call_finish(bus, r, &error); });
        g_object_unref(bus);
        if (!ended)
            return false;
        if (error) {
            failed("g_dbus_connection_call", error);
            return false;
        }
        g_variant_unref(reply);
        return true;
    }

    CredentialFailure last_failure() const override { return m_failure; }

    void set_call_limit_ms(int ms) override { m_limitMs = ms > 0 ? ms : kCredentialCallLimitMs; }

private:
    CredentialResult failed(char const* call, GError* error)
    {
        m_failure = CredentialFailure {call, 0, {}};
        if (error) {
            m_failure.code = std::uint32_t(error->code);
            m_failure.message = error->message ? error->message : "";
            g_error_free(error);
        }
        if (m_limitHit)
            m_failure.message = m_failure.message.empty() ? limitText() : m_failure.message + " (" + limitText() + ")";
        return CredentialResult::Failed;
    }

    std::string limitText() const { return "no answer within " + std::to_string(m_limitMs) + " ms"; }

    // Starts the call in the private context and iterates that context until
    // it ends; `finish` then reads its result. False (with the failure set)
    // when the call had to be cancelled at the limit.
    template <typename Start, typename Finish>
    bool run(char const* name, Start&& start, Finish&& finish)
    {
        std::lock_guard<std::mutex> lock(callMutex());
        GMainContext* const context = callContext();
        m_limitHit = false;
        g_main_context_push_thread_default(context);
        auto* call = new PendingCall;
        GSource* limit = g_timeout_source_new(guint(m_limitMs));
        g_source_set_callback(limit, onCallLimit, call->cancellable, nullptr);
        g_source_attach(limit, context);
        GSource* windDown = nullptr;
        start(call->cancellable, onCallDone, call);
        while (!call->done) {
            if (g_cancellable_is_cancelled(call->cancellable) && !windDown) {
                windDown = g_timeout_source_new(kWindDownMs);
                g_source_set_callback(windDown, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
                g_source_attach(windDown, context);
            }
            if (windDown && g_source_is_destroyed(windDown))
                break;
            g_main_context_iteration(context, TRUE);
        }
        g_source_destroy(limit);
        g_source_unref(limit);
        if (windDown) {
            g_source_destroy(windDown);
            g_source_unref(windDown);
        }
        m_limitHit = g_cancellable_is_cancelled(call->cancellable);
        bool const ended = call->done;
        // A call cancelled at the limit usually ends with a cancellation
        // error, which failed() reports with the limit.
        if (ended)
            finish(call->result);
        else
            m_failure = CredentialFailure {name, std::uint32_t(G_IO_ERROR_CANCELLED), limitText()};
        g_main_context_pop_thread_default(context);
        call->release();
        return ended;
    }

    int m_limitMs = kCredentialCallLimitMs;
    bool m_limitHit = false;
    CredentialFailure m_failure;
};

} // namespace

std::unique_ptr<CredentialStore> make_credential_store() { return std::make_unique<SecretServiceStore>(); }

char const* credential_store_name() { return "the keyring"; }

} // namespace korvel::platform
