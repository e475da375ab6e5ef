// The Deck's chat frame: the newest live-chat messages cut to the sizes a
// phone shows, with the authors' pictures and the custom emoji added while
// the frame stays small.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QString>
#include <QVariantList>

namespace deck {

// The chat items of the last 10 `messages` (maps with "text", "platform",
// "author", "color", "avatar"), oldest first: each text cut to its limit
// without splitting a surrogate pair, "avatar" when chatAvatarOk, "emoji"
// (up to 4 shortcodes of the text found in `emoji`) while the whole array
// stays within 11000 bytes, newest items first.
QJsonArray chatItems(QVariantList const& messages, QHash<QString, QString> const& emoji);
// An author picture a phone may fetch: at most 200 characters, https, on
// the video platform's or the account provider's picture host. The chat
// card's rule for addresses (it also shows pictures carried in the record).
bool chatAvatarOk(QString const& address);
// `text` cut to at most `limit` UTF-16 units, one fewer when the cut would
// split a surrogate pair.
QString cutUnits(QString const& text, int limit);

} // namespace deck
