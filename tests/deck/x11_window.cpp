#include "x11_window.h"

#include "x11_display.h"

namespace decktest {

QRect windowRect(unsigned long window)
{
    x11test::X x;
    return x.screenRect(WId(window));
}

void clickAt(QPoint point)
{
    x11test::X x;
    x.click(point, 1);
}

void closeByWindowManager(unsigned long window)
{
    x11test::X x;
    x.closeByWindowManager(WId(window));
}

} // namespace decktest
