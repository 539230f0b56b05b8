#include "core/support/NamedThread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <QDir>
#include <QFile>

#include <array>
#include <future>
#include <string>

using namespace brovik;

namespace {

std::string ownName() {
    std::array<char, 16> name{};
    pthread_getname_np(pthread_self(), name.data(), name.size());
    return name.data();
}

// The threads of this process that bear `name`, as a process lister sees them.
int threadsNamed(const QByteArray& name) {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

} // namespace

// Whoever lists the process's threads never sees the new thread under another
// name: it bears its name as soon as it exists, before its body has run, and
// its creator keeps its own.
TEST(NamedThread, BearsItsNameFromItsFirstInstantAndLeavesItsCreatorsName) {
    pthread_setname_np(pthread_self(), "creator");
    std::promise<void> go;
    std::string seen;
    std::thread thread = startNamedThread("Brovik.Named", [&, ready = go.get_future().share()] {
        ready.wait();
        seen = ownName();
    });
    EXPECT_EQ(threadsNamed("Brovik.Named"), 1);
    EXPECT_EQ(ownName(), "creator");
    go.set_value();
    thread.join();
    EXPECT_EQ(seen, "Brovik.Named");
}
