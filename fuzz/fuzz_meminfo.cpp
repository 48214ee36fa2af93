// Reads arbitrary bytes as /proc/meminfo. What it gives is a machine that could exist: some memory,
// no more of it available than there is; and memory is short whenever little is left.
#include "core/SleepPolicy.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QByteArray Text(reinterpret_cast<const char *>(Data), qsizetype(Size));
    const std::optional<TMemoryInfo> Info = ParseMemInfo(Text);
    if (!Info)
        return 0;
    if (Info->Total <= 0 || Info->Available < 0 || Info->Available > Info->Total)
        std::abort();
    if (Info->Available < 1024 && !MemoryIsShort(*Info))
        std::abort();
    return 0;
}
