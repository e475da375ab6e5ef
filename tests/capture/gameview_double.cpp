#include "gameview_double.h"


namespace gameviewtest {

int DoubleHub::aliveCount()
{
    std::lock_guard lock(mutex);
    return int(alive.size());
}

std::vector<CaptureDouble*> DoubleHub::doubles()
{
    std::lock_guard lock(mutex);
    return alive;
}

void DoubleHub::deliverAll(Picture const& picture)
{
    std::lock_guard lock(mutex);
    for (CaptureDouble* source : alive)
        source->deliver(picture);
}

CaptureDouble::CaptureDouble(std::shared_ptr<DoubleHub> hub) : hub_(std::move(hub))
{
    thread_ = std::thread([this] { loop(); });
    ++hub_->made;
    std::lock_guard lock(hub_->mutex);
    hub_->alive.push_back(this);
}

CaptureDouble::~CaptureDouble()
{
    {
        // Waits for a deliverAll in progress.
        std::lock_guard lock(hub_->mutex);
        std::erase(hub_->alive, this);
    }
    stop();
    {
        std::lock_guard lock(queueMutex_);
        quit_ = true;
    }
    queueCv_.notify_all();
    thread_.join();
}

bool CaptureDouble::start(korvel::CaptureTarget const& target, korvel::CaptureCallbacks callbacks,
                          korvel::CaptureOptions const&)
{
    stop();
    if (hub_->refuse)
        return false;
    ++hub_->starts;
    std::lock_guard lock(callbackMutex_);
    callbacks_ = std::move(callbacks);
    target_ = target;
    running_ = true;
    return true;
}

void CaptureDouble::stop()
{
    std::lock_guard lock(callbackMutex_);
    if (!running_)
        return;
    running_ = false;
    callbacks_ = {};
    ++hub_->stops;
}

bool CaptureDouble::running()
{
    std::lock_guard lock(callbackMutex_);
    return running_;
}

std::string CaptureDouble::targetId()
{
    std::lock_guard lock(callbackMutex_);
    return target_.id;
}

void CaptureDouble::post(std::function<void()> job)
{
    std::unique_lock lock(queueMutex_);
    queue_.push_back(std::move(job));
    std::uint64_t const ticket = ++posted_;
    queueCv_.notify_all();
    queueCv_.wait(lock, [&] { return finished_ >= ticket; });
}

void CaptureDouble::deliver(Picture const& picture)
{
    post([this, &picture] {
        QImage const& image = picture.image;
        QRect const content = picture.content.isEmpty() ? image.rect() : picture.content;
        korvel::VideoFrame frame;
        frame.x = content.x();
        frame.y = content.y();
        frame.width = content.width();
        frame.height = content.height();
        frame.format = image.format() == QImage::Format_RGBA16FPx4 ? korvel::kFrameFormatRgba16f
                                                                    : korvel::kFrameFormatBgra8;
        frame.sdr_white_nits = picture.white;
        frame.storage = korvel::kFrameStorageMemory;
        frame.data = image.constBits();
        frame.stride = int(image.bytesPerLine());
        frame.data_width = image.width();
        frame.data_height = image.height();
        std::lock_guard lock(callbackMutex_);
        if (running_ && callbacks_.frame)
            callbacks_.frame(frame);
    });
}

void CaptureDouble::close()
{
    post([this] {
        std::lock_guard lock(callbackMutex_);
        if (running_ && callbacks_.closed)
            callbacks_.closed("window closed");
    });
}

void CaptureDouble::loop()
{
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueCv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job();
        lock.lock();
        ++finished_;
        queueCv_.notify_all();
    }
}

void registerDouble(korvel::BackendRegistry& registry, std::shared_ptr<DoubleHub> hub)
{
    registry.add_capture("wgc", [hub] { return std::make_unique<CaptureDouble>(hub); });
}

} // namespace gameviewtest
