#include "services/MemoryRelease.h"

#include <malloc.h>

TMemoryRelease::TMemoryRelease(QObject *Parent, TGiveBack GiveBack)
    : QObject(Parent), FGiveBack(std::move(GiveBack))
{
    FTimer.setSingleShot(true);
    FTimer.setInterval(DefaultDelay);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (FGiveBack)
            FGiveBack();
    });
}

void TMemoryRelease::PageGone()
{
    FTimer.start();
}

void TMemoryRelease::GiveBackFreedMemory()
{
    // Every arena, not only the end of the main heap: threads of the engine have heaps of their own.
    ::malloc_trim(0);
}
