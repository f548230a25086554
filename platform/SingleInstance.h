#pragma once

#include <QString>

#include "platform/FileDescriptor.h"

namespace platform {

// Guards against a second running copy of the program. The guard is an flock on a per-user
// file named after `name`: `name`.lock in $XDG_RUNTIME_DIR, else `name`-UID.lock in the
// temporary folder; the kernel drops it when the process ends in any way, so a
// crashed instance never blocks the next start.
class SingleInstance {
public:
    enum class Result { Acquired, AlreadyRunning, Failed };

    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Held until this object is destroyed.
    Result Acquire();
    const QString& LockPath() const { return m_path; }

private:
    QString m_path;
    FileDescriptor m_lock;
};

}  // namespace platform
