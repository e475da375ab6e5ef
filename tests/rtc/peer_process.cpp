#include "peer_process.h"

#include "child_descriptors.h"

#include <QJsonDocument>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::test {

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(std::vector<std::string> const& argv, std::string* error)
{
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) {
        *error = "pipe failed";
        return false;
    }
    pid_ = fork();
    if (pid_ < 0) {
        *error = "fork failed";
        return false;
    }
    if (pid_ == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Nothing else of the host's: a pipe another thread has open just
        // now must not stay open in a friend that lives on.
        dropInheritedDescriptorsOnExec();
        std::vector<char*> args;
        for (auto const& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    in_ = inPipe[1];
    outReader_ = std::thread([this, fd = outPipe[0]] { readEvents(fd); });
    errReader_ = std::thread([this, fd = errPipe[0]] { readErrors(fd); });
    return true;
}

void PeerProcess::readEvents(int fd)
{
    std::string buffer;
    char chunk[65536];
    for (;;) {
        ssize_t const n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            QByteArray const line = QByteArray::fromStdString(buffer.substr(0, nl));
            buffer.erase(0, nl + 1);
            QJsonObject const event = QJsonDocument::fromJson(line).object();
            std::lock_guard lock(mutex_);
            if (event.isEmpty())
                errors_ += "unreadable event: " + line.toStdString() + "\n";
            else {
                all_.push_back(event);
                pending_.push_back(event);
            }
            changed_.notify_all();
        }
    }
    close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

void PeerProcess::readErrors(int fd)
{
    char chunk[4096];
    for (;;) {
        ssize_t const n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        std::lock_guard lock(mutex_);
        errors_.append(chunk, static_cast<std::size_t>(n));
        if (errors_.size() > 65536)
            errors_.erase(0, errors_.size() - 65536);
    }
    close(fd);
}

void PeerProcess::send(QJsonObject const& command)
{
    if (in_ < 0)
        return;
    QByteArray line = QJsonDocument(command).toJson(QJsonDocument::Compact);
    line.append('\n');
    qsizetype done = 0;
    while (done < line.size()) {
        ssize_t const n = write(in_, line.constData() + done, static_cast<std::size_t>(line.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

QJsonObject PeerProcess::take(std::function<bool(QJsonObject const&)> const& match, int ms)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lock(mutex_);
    for (;;) {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (match(*it)) {
                QJsonObject const event = *it;
                pending_.erase(it);
                return event;
            }
        }
        if (ended_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (match(*it)) {
                    QJsonObject const event = *it;
                    pending_.erase(it);
                    return event;
                }
            }
            return {};
        }
    }
}

QJsonObject PeerProcess::take(QString const& type, int ms)
{
    return take([&](QJsonObject const& e) { return e.value("t").toString() == type; }, ms);
}

bool PeerProcess::waitUntil(std::function<bool(std::vector<QJsonObject> const&)> const& done, int ms)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lock(mutex_);
    while (!done(all_)) {
        if (ended_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout)
            return done(all_);
    }
    return true;
}

std::vector<QJsonObject> PeerProcess::events() const
{
    std::lock_guard lock(mutex_);
    return all_;
}

std::string PeerProcess::errors() const
{
    std::lock_guard lock(mutex_);
    return errors_;
}

void PeerProcess::endInput()
{
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
}

void PeerProcess::stop()
{
    endInput();
    if (pid_ > 0) {
        // The peer ends when its input closes; one that does not is ended.
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            pid_t const r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || r < 0) {
                pid_ = -1;
                break;
            }
            if (i == 100)
                kill(pid_, SIGTERM);
            usleep(10000);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    if (outReader_.joinable())
        outReader_.join();
    if (errReader_.joinable())
        errReader_.join();
}

} // namespace korvel::test
