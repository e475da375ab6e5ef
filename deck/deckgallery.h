// DeckGallery: how the phone remote's server reaches the gallery. The server
// hands every phone command whose action begins with "gallery." to
// `command` and answers the phone with the result; it resolves a phone's
// file-share request with `filePath`. Called on the GUI thread only.
#pragma once

#include <QJsonObject>
#include <QString>

class DeckGallery {
public:
    virtual ~DeckGallery() = default;

    // Runs one gallery action. `args` is the phone's whole command message;
    // `lan` is false for a phone that comes through the relay service;
    // `localHost` is the local address of a direct connection and
    // `peerHost` the phone's address on it (both empty through the relay).
    // The empty text on success, with the answer's fields in `reply`;
    // otherwise a short error code ("bad_args", "unknown_id", ...), and
    // `reply` is to be dropped.
    virtual QString command(QString const& action, QJsonObject const& args, bool lan, QString const& localHost,
                            QString const& peerHost, QJsonObject* reply) = 0;
    // The absolute path of the file an item identifier names; empty when it
    // names none.
    virtual QString filePath(QString const& id) const = 0;

protected:
    DeckGallery() = default;
    DeckGallery(DeckGallery const&) = default;
    DeckGallery& operator=(DeckGallery const&) = default;
};
