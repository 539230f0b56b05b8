#pragma once

#include <QtGlobal>

namespace brovik::bench {

// A memory line of /proc/self/status in bytes ("VmRSS", "VmHWM", "RssAnon",
// "RssFile"); 0 when it cannot be read.
qint64 statusBytes(const char* key);

} // namespace brovik::bench
