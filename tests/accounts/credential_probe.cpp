// Calls DasminSecrets as the program does, for tests that run it in a
// session bus and keyring of their own. Each argument group is one call; one
// output line per call:
//   limit <ms>                 (sets the store's call limit; prints nothing)
//   write <target> <secret>    -> "write Ok" | "write Failed <error>"
//   read <target>              -> "read Ok <secret's UTF-8 as hex>" | "read NotFound" | "read Failed <error>"
//   remove <target>            -> "remove Ok" | "remove Failed <error>"
//   exists <target>            -> "exists true" | "exists false"
//   available                  -> "available true" | "available false"
// A secret given as "hex:<digits>" is the text of those UTF-8 bytes (so a
// zero character can be passed).
#include "accounts/dasminsecrets.h"
#include "accounts/dasminsecrets_inspector.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

char const* name(DasminSecrets::Result r)
{
    switch (r) {
    case DasminSecrets::Ok:
        return "Ok";
    case DasminSecrets::NotFound:
        return "NotFound";
    default:
        return "Failed";
    }
}

QString secretArgument(char const* arg)
{
    QByteArray const text(arg);
    if (!text.startsWith("hex:"))
        return QString::fromUtf8(text);
    return QString::fromUtf8(QByteArray::fromHex(text.mid(4)));
}

void report(char const* call, DasminSecrets::Result r, QString const& error, QByteArray const& extra = {})
{
    std::printf("%s %s", call, name(r));
    if (r == DasminSecrets::Failed)
        std::printf(" %s", error.toUtf8().constData());
    else if (!extra.isEmpty())
        std::printf(" %s", extra.constData());
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        QByteArray const command = argv[i];
        auto next = [&]() -> char const* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "probe: %s needs more arguments\n", command.constData());
                std::exit(2);
            }
            return argv[++i];
        };
        QString error;
        if (command == "limit") {
            DasminSecretsInspector().setCallLimitMs(std::atoi(next()));
        } else if (command == "write") {
            QString const target = QString::fromUtf8(next());
            report("write", DasminSecrets::write(target, secretArgument(next()), &error), error);
        } else if (command == "read") {
            QString secret;
            DasminSecrets::Result const r = DasminSecrets::read(QString::fromUtf8(next()), &secret, &error);
            report("read", r, error, secret.toUtf8().toHex());
        } else if (command == "remove") {
            report("remove", DasminSecrets::remove(QString::fromUtf8(next()), &error), error);
        } else if (command == "exists") {
            std::printf("exists %s\n", DasminSecrets::exists(QString::fromUtf8(next())) ? "true" : "false");
        } else if (command == "available") {
            std::printf("available %s\n", DasminSecrets::isAvailable() ? "true" : "false");
        } else {
            std::fprintf(stderr, "probe: unknown command %s\n", command.constData());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
