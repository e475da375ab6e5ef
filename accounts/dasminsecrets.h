// DasminSecrets: the program's one place for secrets (refresh tokens, stream
// keys, API keys, the Link host key), kept in the system's credential store
// and never in the settings. Stateless free functions, called on the GUI
// thread; none emits signals or logs.
//
// Targets are slash-separated paths beginning with the product word, for
// instance "KORVEL/youtube/<profile>/<channel>" and "KORVEL/live/<id>".
// Secrets are stored as UTF-8 bytes, at most 2560 of them; every UTF-8 copy
// made here is overwritten with zeros before it is released. The text that
// read() returns is the caller's to wipe when done.
#pragma once

#include <QString>

#include <string>

namespace DasminSecrets {

enum Result : int {
    Ok = 0,       // done; for remove also when there was nothing to remove
    NotFound = 1, // read only: nothing under that target; the error is left as it was
    Failed = 2,   // empty target, secret too long, or the store refused; the error is set
};

// Whether the store can be used: on Windows always; on Linux whether a
// Secret Service answers on the session bus.
bool isAvailable();

// "KORVEL/live/", then when the profile is not empty the profile made safe
// as one path part and "/", then the id made safe as one path part.
QString liveTarget(QString const& id, QString const& profile);

// The secret under `target` into `secret` (null: only looked up).
Result read(QString const& target, QString* secret = nullptr, QString* error = nullptr);
// The same, the secret as its stored UTF-8 bytes (the caller wipes them).
Result readBytes(QString const& target, std::string* secret, QString* error = nullptr);
// Stores `secret` under `target`, replacing any earlier one; an empty secret
// removes the credential. A failed write leaves the earlier one as it was.
Result write(QString const& target, QString const& secret, QString* error = nullptr);
Result remove(QString const& target, QString* error = nullptr);
// Whether a credential is stored under `target`; false on any failure and
// for an empty target. Never asks the user to unlock anything.
bool exists(QString const& target);

} // namespace DasminSecrets
