// A voice-over's WAV file (48 kHz, stereo, signed 16-bit PCM), written as the
// sound comes: the 44-byte header goes first with both sizes 0, the samples
// are appended unbuffered (so what was handed over is on disk), and the two
// sizes are set when the file is finished. The sizes are 32-bit, so a file
// holds at most kMaxData bytes of samples (about 6 h 12 min); what comes
// after that is not written. Any failed write, seek or close is a failure:
// the caller discards the file.
#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

class WavWriter {
public:
    // The largest data size the RIFF header can state (its own size field
    // holds data + 36), in whole frames.
    static constexpr qint64 kMaxData = (qint64(0xFFFFFFFF) - 36) / 4 * 4;

    WavWriter() = default;
    WavWriter(WavWriter const&) = delete;
    WavWriter& operator=(WavWriter const&) = delete;
    // An open file is removed.
    ~WavWriter() { discard(); }

    // Makes the file (never an existing one) and writes the header.
    bool open(QString const& path);
    bool isOpen() const { return m_file.isOpen(); }
    // Appends interleaved stereo frames; what lies past the limit is left
    // out (full() then holds). False when the write failed.
    bool append(char const* data, qint64 bytes);
    // Leaves out the first `bytes` of the samples written (whole frames, at
    // most all of them): the rest moves to the file's start. False when a
    // read or write failed.
    bool dropFront(qint64 bytes);
    // Sets the sizes and closes the file, which is then the caller's (no
    // longer removed with the writer); false when that failed (the file is
    // still there, for discard()).
    bool finish();
    // Closes the file if open and removes it.
    void discard();

    qint64 dataBytes() const { return m_data; }
    bool full() const { return m_full; }
    // Why the last open, write or finish failed.
    QString errorString() const { return m_error; }

    // A lower limit than kMaxData (rounded down to whole frames).
    void setLimit(qint64 bytes) { m_limit = bytes / 4 * 4; }

    // The 44-byte header of a file with `dataBytes` of samples.
    static QByteArray header(qint64 dataBytes);

private:
    QFile m_file;
    qint64 m_data = 0;
    qint64 m_limit = kMaxData;
    bool m_full = false;
    QString m_error;
};
