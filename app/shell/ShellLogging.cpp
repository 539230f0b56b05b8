#include "app/shell/ShellLogging.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStartup, "Brovik.Startup", QtInfoMsg)

namespace brovik {

qint64 millisecondsSinceProcessStart() {
    // The processor time is no measure of a start that waits on disks and
    // servers; the process's own start time is read once and kept.
    static const qint64 startedAt = [] {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        FILE* stat = std::fopen("/proc/self/stat", "r");
        unsigned long long startTicks = 0;
        if (stat) {
            char buffer[1024] = {};
            const size_t length = std::fread(buffer, 1, sizeof buffer - 1, stat);
            std::fclose(stat);
            const char* afterName = std::strrchr(buffer, ')');
            if (afterName && length > 0) {
                // Field 22 (starttime) is the 20th after the command name.
                const char* field = afterName + 2;
                for (int i = 0; i < 19 && field; ++i) {
                    field = std::strchr(field, ' ');
                    if (field)
                        ++field;
                }
                if (field)
                    startTicks = std::strtoull(field, nullptr, 10);
            }
        }
        const qint64 ticksPerSecond = sysconf(_SC_CLK_TCK);
        return startTicks ? qint64(startTicks) * 1000 / ticksPerSecond
                          : qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000 - startedAt;
}

} // namespace brovik
