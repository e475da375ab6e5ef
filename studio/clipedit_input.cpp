// The source opener of the clip editing functions.
#include "studio/clipedit_detail.h"

#include "studio/inputpolicy.h"

#include "capture/dasminrecorder.h"

#include <QCoreApplication>
#include <QDir>

namespace clipedit::detail {

QString tr(char const* text) { return QCoreApplication::translate("clipedit", text); }

Input::~Input() { avformat_close_input(&ctx); }

bool Input::open(QString const& path, QString* error)
{
    avformat_close_input(&ctx);
    int const rc = inputpolicy::open(&ctx, path.toUtf8().constData());
    if (rc < 0) {
        if (error)
            *error = tr("Could not read %1: %2").arg(QDir::toNativeSeparators(path), avErr(rc));
        return false;
    }
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        if (error)
            *error = tr("Could not read %1: no stream info").arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

} // namespace clipedit::detail
