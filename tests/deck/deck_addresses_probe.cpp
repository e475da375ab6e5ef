// Prints the addresses the Deck would offer phones here, one a line: run by
// the address test inside a network namespace it made.
#include "deck/deckaddresses.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (QString const& host : deck::lanAddresses())
        std::printf("%s\n", qPrintable(host));
    return 0;
}
