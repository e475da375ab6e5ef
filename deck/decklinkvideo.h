// What the Deck preview uses of the friends Link's video: whether it runs,
// the tiers its encoders make, a key-frame request, the access units of
// every tier and a change notification. The controller hands the preview
// an adapter over the Link; the tests hand it a double.
#pragma once

#include <QList>
#include <QObject>

#include <cstddef>
#include <functional>

class DeckLinkVideo : public QObject {
    Q_OBJECT
public:
    using Observer = std::function<void(int tier, unsigned char const* data, std::size_t size)>;

    ~DeckLinkVideo() override = default;

    // The Link is running.
    virtual bool active() const = 0;
    // The tiers that have an encoder now, ascending (480, 720, 1080, 1081
    // for 1080 lines at the high rate, 1082 for the broadcast tier).
    virtual QList<int> videoTiers() const = 0;
    // The tier's next encoded picture is a key frame; nothing without one.
    virtual void requestKeyframe(int tier) = 0;
    // Called on the encoders' threads with every access unit (Annex B) of
    // every tier; replaces the previous one, an empty function removes it.
    virtual void setVideoObserver(Observer observer) = 0;

signals:
    // The Link's state changed (among it `active` and its tiers).
    void changed();

protected:
    explicit DeckLinkVideo(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
